// Virtual time of the simulated PC and the exact length of a UART bit.
#pragma once

#include <cstdint>
#include <limits>

namespace sim {

using Nanoseconds = std::int64_t;

inline constexpr Nanoseconds kMicrosecond = 1000;
inline constexpr Nanoseconds kMillisecond = 1000 * kMicrosecond;
inline constexpr Nanoseconds kSecond = 1000 * kMillisecond;

// "No event scheduled": later than any time a run can reach.
inline constexpr Nanoseconds kNever = std::numeric_limits<Nanoseconds>::max();

// The one clock that every part of one simulated machine reads.
struct Clock {
  Nanoseconds now = 0;
};

// The length of a bit as a fraction numerator / denominator of a nanosecond,
// so that 1/115200 s (78125/9 ns) adds up without drift over a frame.
struct BitTiming {
  std::int64_t numerator = 1;
  std::int64_t denominator = 1;

  // divisor / 115200 s; divisor 0 runs as 65536, as the 8250's counter does.
  static BitTiming FromDivisor(std::uint16_t divisor);
  static BitTiming FromNanoseconds(Nanoseconds bitTime);

  // The offset of the point halfBits half bits into a frame.
  Nanoseconds HalfBits(int halfBits) const { return halfBits * numerator / (2 * denominator); }
};

inline BitTiming BitTiming::FromDivisor(std::uint16_t divisor) {
  constexpr std::int64_t kNanosecondsPerBaseBitTimesNine = 78125;  // 1e9 / 115200 * 9
  const std::int64_t cycles = divisor == 0 ? 65536 : divisor;
  return BitTiming{cycles * kNanosecondsPerBaseBitTimesNine, 9};
}

inline BitTiming BitTiming::FromNanoseconds(Nanoseconds bitTime) {
  return BitTiming{bitTime, 1};
}

}  // namespace sim
