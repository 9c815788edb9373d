#include "platforms/stream/win32/performance_clock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace win32_platform {

namespace {

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;

std::uint64_t CounterFrequency() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER value{};
    QueryPerformanceFrequency(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
  }();
  return frequency;
}

std::uint64_t Nanoseconds(ticks::ClockTime time) {
  return time.seconds * kNanosecondsPerSecond + time.nanoseconds;
}

}  // namespace

// The counter does not fail from Windows XP on. Without a clock no time limit
// could ever end, so a failing one would end the run.
ticks::ClockTime PerformanceCounterNow() {
  LARGE_INTEGER count{};
  const std::uint64_t frequency = CounterFrequency();
  if (QueryPerformanceCounter(&count) == 0 || frequency == 0) {
    std::fputs("QueryPerformanceCounter failed\n", stderr);
    std::abort();
  }
  const auto counts = static_cast<std::uint64_t>(count.QuadPart);
  return {counts / frequency,
          static_cast<std::uint32_t>(counts % frequency * kNanosecondsPerSecond / frequency)};
}

std::uint32_t MillisecondsUntilTicksAdvance(ticks::ClockTime now, std::uint32_t ticks) {
  const std::uint64_t wait = Nanoseconds(ticks::WhenTicksAdvance(now, ticks)) - Nanoseconds(now);
  return static_cast<std::uint32_t>((wait + kNanosecondsPerMillisecond - 1) /
                                    kNanosecondsPerMillisecond);
}

}  // namespace win32_platform
