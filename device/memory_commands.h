// The memory function commands of the device; it is addressed with the ROM
// commands of the link.
#pragma once

#include <cstdint>

#include "link/rom_commands.h"

namespace command {

inline constexpr std::uint8_t kReadMemory = 0xF0;
inline constexpr std::uint8_t kWriteScratchpad = 0x0F;
inline constexpr std::uint8_t kReadScratchpad = 0xAA;
inline constexpr std::uint8_t kCopyScratchpad = 0x55;

}  // namespace command

inline std::uint8_t LowByte(std::uint16_t address) {
  return static_cast<std::uint8_t>(address);
}
inline std::uint8_t HighByte(std::uint16_t address) {
  return static_cast<std::uint8_t>(address >> 8);
}
