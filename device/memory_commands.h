// The memory function commands of the device; it is addressed with the ROM
// commands of the link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/link.h"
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

// One transaction: its reset, the ROM command that addresses the device,
// then its bytes as one block, each replaced by the byte the bus showed.
inline void Transact(std::span<std::uint8_t> bytes) {
  TouchTransaction(bytes);
}

// The bytes of a transaction after its ROM command: the memory command, and
// read slots in every place the caller does not fill in.
template <std::size_t kSize>
std::array<std::uint8_t, kSize> StartOf(std::uint8_t memoryCommand) {
  std::array<std::uint8_t, kSize> bytes{};
  bytes.fill(command::kReadSlots);
  bytes[0] = memoryCommand;
  return bytes;
}
