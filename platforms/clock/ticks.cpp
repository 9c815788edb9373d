#include "platforms/clock/ticks.h"

#include "link/tick_count.h"

namespace ticks {

namespace {

constexpr std::uint64_t kTimerInputHz = 1193182;
constexpr std::uint64_t kTimerPeriods = 65536;
constexpr std::uint64_t kNanosecondsPerSecond = 1000000000;

// Timer ticks since the clock's zero, before the midnight wrap. The product
// stays below 2^64 for some 490 000 years of clock time.
std::uint64_t TicksSinceZero(std::uint64_t seconds, std::uint32_t nanoseconds) {
  const std::uint64_t inputCycles =
      seconds * kTimerInputHz + nanoseconds * kTimerInputHz / kNanosecondsPerSecond;
  return inputCycles / kTimerPeriods;
}

}  // namespace

std::uint32_t TickCountAt(std::uint64_t seconds, std::uint32_t nanoseconds) {
  return static_cast<std::uint32_t>(TicksSinceZero(seconds, nanoseconds) % kTicksPerDay);
}

}  // namespace ticks
