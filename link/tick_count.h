// The timer tick count that the register seam delivers and the link's time
// limits are counted in: 18.2 Hz, from 0 at midnight up to kTicksPerDay - 1.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Ticks from start to now; the count returns to 0 at midnight.
inline std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + (kTicksPerDay - start);
}

// One tick as a span of real time, rounded up to whole nanoseconds, for the
// clocks that stand in for the count: a limit of n ticks is n of these, so
// that limits add up exactly.
inline constexpr std::chrono::nanoseconds kTickDuration =
    std::chrono::ceil<std::chrono::nanoseconds>(
        std::chrono::duration<std::int64_t, std::ratio<65'536, 1'193'182>>(1));
