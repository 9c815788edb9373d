// The timer tick count of the platforms that have no BIOS count of their own,
// made from a monotonic clock at the BIOS timer's rate.
#pragma once

#include <cstdint>

namespace ticks {

// The 8254's 1 193 182 Hz input divided by 65 536, counted from the clock's
// zero and wrapping at midnight's count: the link measures only elapsed
// ticks, across the wrap too.
std::uint32_t TickCountAt(std::uint64_t seconds, std::uint32_t nanoseconds);

// The count at CLOCK_MONOTONIC's now.
std::uint32_t MonotonicTickCount();

}  // namespace ticks
