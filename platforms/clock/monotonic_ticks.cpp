#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platforms/clock/ticks.h"

namespace ticks {

// Without a clock no time limit could ever end, so a failing one ends the run.
ClockTime MonotonicNow() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    std::perror("clock_gettime");
    std::abort();
  }
  return {static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::uint32_t MonotonicTickCount() {
  const ClockTime now = MonotonicNow();
  return TickCountAt(now.seconds, now.nanoseconds);
}

}  // namespace ticks
