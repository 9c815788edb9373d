#include <algorithm>
#include <array>
#include <cstdio>

#include "link/link.h"
#include "link/rom_commands.h"

namespace {

// Bytes 1 to 4 of the serial number, byte 1 least significant.
unsigned long SerialLowWord(const RomCode& code) {
  unsigned long value = 0;
  for (int i = 4; i >= 1; --i) {
    value = (value << 8) | code[static_cast<std::size_t>(i)];
  }
  return value;
}

}  // namespace

void ReadRom() {
  // Read ROM, then eight reads: the code in bus order.
  std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode>> block{};
  block[0] = command::kReadRom;
  std::fill(block.begin() + 1, block.end(), command::kReadSlots);
  TouchTransaction(block);
  std::copy(block.begin() + 1, block.end(), linkState.romCode.begin());
}

void PrintRomCode() {
  const RomCode& code = linkState.romCode;
  std::printf("Device ID: %d, Serial number: %08lX, CRC: 0x%0X\n", code[0], SerialLowWord(code),
              static_cast<unsigned>(code[7]));
}
