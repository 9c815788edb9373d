/*
 * Appends the number in decimal, unpadded, to a fixed prefix.
 */
#include "common/com_port_name.h"

std::string ComPortName(std::uint8_t number) {
  return "COM" + std::to_string(number);
}
