// The echo of a reading slot (0xFF sent) as a real line may show it: only
// bit 0 tells what the device sent, since a device sending 0 holds the bus
// low into it. The bits after it vary with how long the device holds the bus
// and with noise on the line, so these echoes vary them too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The echo of the slot-th reading slot, showing a 1 or a 0 in bit 0.
inline std::uint8_t SlotEcho(bool one, std::size_t slot) {
  constexpr std::array<std::uint8_t, 4> kOnes = {0xFF, 0x7F, 0xFD, 0xFB};
  constexpr std::array<std::uint8_t, 4> kZeros = {0xF8, 0xFE, 0x00, 0x7E};
  return one ? kOnes[slot % kOnes.size()] : kZeros[slot % kZeros.size()];
}
