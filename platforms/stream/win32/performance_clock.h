// The tick count on Windows, made from the performance counter (monotonic,
// unaffected by changes of the wall clock), and the waits the deadlines of
// the link's time limits ask for.
#pragma once

#include <cstdint>

namespace win32_platform {

// The performance counter's reading in nanoseconds since its zero.
std::uint64_t PerformanceCounterNanoseconds();

// The 18.2 Hz tick count at that reading (platforms/clock/ticks.h).
std::uint32_t TickCountAtNanoseconds(std::uint64_t nanoseconds);

// The shortest wait in whole milliseconds from now after which the tick count
// has advanced by ticks from its value at now.
std::uint32_t MillisecondsUntilTicksAdvance(std::uint64_t now, std::uint32_t ticks);

}  // namespace win32_platform
