#include "platforms/stream/win32/performance_clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platforms/clock/ticks.h"

namespace win32_platform {

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;
// The BIOS timer: its 8254's input rate and the input cycles of one tick.
constexpr std::uint64_t kTimerInputHz = 1'193'182;
constexpr std::uint64_t kTimerPeriods = 65'536;

std::uint64_t CounterFrequency() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
  }();
  return frequency;
}

// The first nanosecond at which the timer's input has counted cycles.
std::uint64_t NanosecondsOfCycle(std::uint64_t cycles) {
  const std::uint64_t seconds = cycles / kTimerInputHz;
  const std::uint64_t rest = cycles % kTimerInputHz;
  return seconds * kNanosecondsPerSecond +
         (rest * kNanosecondsPerSecond + kTimerInputHz - 1) / kTimerInputHz;
}

std::uint64_t CyclesAt(std::uint64_t nanoseconds) {
  return nanoseconds / kNanosecondsPerSecond * kTimerInputHz +
         nanoseconds % kNanosecondsPerSecond * kTimerInputHz / kNanosecondsPerSecond;
}

}  // namespace

// Windows XP and later: the counter never fails. Without a clock no time limit
// could ever end, so a failing one would end the run.
std::uint64_t PerformanceCounterNanoseconds() {
  LARGE_INTEGER count{};
  if (QueryPerformanceCounter(&count) == 0 || CounterFrequency() == 0) {
    std::fputs("QueryPerformanceCounter failed\n", stderr);
    std::abort();
  }
  const auto counts = static_cast<std::uint64_t>(count.QuadPart);
  const std::uint64_t frequency = CounterFrequency();
  return counts / frequency * kNanosecondsPerSecond +
         counts % frequency * kNanosecondsPerSecond / frequency;
}

std::uint32_t TickCountAtNanoseconds(std::uint64_t nanoseconds) {
  return ticks::TickCountAt(nanoseconds / kNanosecondsPerSecond,
                            static_cast<std::uint32_t>(nanoseconds % kNanosecondsPerSecond));
}

std::uint32_t MillisecondsUntilTicksAdvance(std::uint64_t now, std::uint32_t ticks) {
  const std::uint64_t firstCycle = (CyclesAt(now) / kTimerPeriods + ticks) * kTimerPeriods;
  const std::uint64_t wait = NanosecondsOfCycle(firstCycle) - now;
  return static_cast<std::uint32_t>((wait + kNanosecondsPerMillisecond - 1) /
                                    kNanosecondsPerMillisecond);
}

}  // namespace win32_platform
