#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platforms/clock/ticks.h"

namespace ticks {

// Without a clock no time limit could ever end, so a failing one ends the run.
std::uint32_t MonotonicTickCount() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    std::perror("clock_gettime");
    std::abort();
  }
  return TickCountAt(static_cast<std::uint64_t>(now.tv_sec),
                     static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace ticks
