// The timer tick count that both seams deliver and the link's time limits are
// counted in: 18.2 Hz, from 0 at midnight up to kTicksPerDay - 1.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Ticks from start to now; the count returns to 0 at midnight.
inline std::uint32_t TicksBetween(std::uint32_t start, std::uint32_t now) {
  return now >= start ? now - start : now + (kTicksPerDay - start);
}
