// The timer tick count of the platforms that have no BIOS count of their own,
// made from a monotonic clock at the BIOS timer's rate.
#pragma once

#include <cstdint>

namespace ticks {

// A reading of the clock.
struct ClockTime {
  std::uint64_t seconds;
  std::uint32_t nanoseconds;

  friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// The 8254's 1 193 182 Hz input divided by 65 536, counted from the clock's
// zero and wrapping at midnight's count: the link measures only elapsed
// ticks, across the wrap too.
std::uint32_t TickCountAt(std::uint64_t seconds, std::uint32_t nanoseconds);

// The first moment at which the count has advanced by ticks from its value at
// now: a wait until then is the shortest after which the count shows it.
ClockTime WhenTicksAdvance(ClockTime now, std::uint32_t ticks);

// CLOCK_MONOTONIC now, and the count at that moment (POSIX only).
ClockTime MonotonicNow();
std::uint32_t MonotonicTickCount();

}  // namespace ticks
