// The facts of the serial line that the link, its masters and the serial
// platforms share: the rates each adapter runs at, the frame of a byte, and
// the COM ports the machine has.
#pragma once

#include <chrono>
#include <cstdint>

namespace line {

// The passive adapter: each time slot one byte at the slot rate, the reset
// pulse and presence window one byte at the reset rate. Where a driver has
// no 10 473 bit/s, the reset goes at the standard rate next to it.
inline constexpr std::uint32_t kSlotRate = 115'200;
inline constexpr std::uint32_t kResetRate = 10'473;
inline constexpr std::uint32_t kFallbackResetRate = 9'600;

// The active adapter's chip listens at this rate after a master reset; at it
// the chip's one-byte buffer cannot overrun, so owmem keeps it.
inline constexpr std::uint32_t kActiveAdapterRate = 9'600;

// Start bit, eight data bits, stop bit.
inline constexpr std::uint64_t kBitsPerFrame = 10;

// COM1 to COM4.
inline constexpr std::uint8_t kComPorts = 4;

inline constexpr bool IsComPortNumber(std::uint8_t number) {
  return number >= 1 && number <= kComPorts;
}

// frames on the line at bitRate, rounded up to whole nanoseconds.
inline constexpr std::chrono::nanoseconds FrameTime(std::uint64_t frames, std::uint32_t bitRate) {
  constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
  return std::chrono::nanoseconds(
      (frames * kBitsPerFrame * kNanosecondsPerSecond + bitRate - 1) / bitRate);
}

}  // namespace line
