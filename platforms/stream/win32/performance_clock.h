// The clock of the Windows build: the performance counter, monotonic and
// unaffected by changes of the wall clock, read as the tick clock's readings
// (platforms/clock/ticks.h), and the waits the link's time limits ask for.
#pragma once

#include <cstdint>

#include "platforms/clock/ticks.h"

namespace win32_platform {

ticks::ClockTime PerformanceCounterNow();

// The shortest wait in whole milliseconds from now after which the tick count
// has advanced by ticks from its value at now.
std::uint32_t MillisecondsUntilTicksAdvance(ticks::ClockTime now, std::uint32_t ticks);

}  // namespace win32_platform
