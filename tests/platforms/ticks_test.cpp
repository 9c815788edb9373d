#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platforms/clock/ticks.h"

namespace {

struct TickCase {
  std::uint64_t seconds;
  std::uint32_t nanoseconds;
  std::uint32_t expected;
};

void PrintTo(const TickCase& c, std::ostream* os) {
  *os << c.seconds << " s " << c.nanoseconds << " ns";
}

class TickCountTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickCountTest, CountsTimerTicksAndWrapsAtMidnight) {
  EXPECT_EQ(ticks::TickCountAt(GetParam().seconds, GetParam().nanoseconds), GetParam().expected);
}

// One tick is 65536 / 1193182 s, 54 925 438 ns; 0x1800B0 ticks are 86 399.853 s.
INSTANTIATE_TEST_SUITE_P(Readings, TickCountTest,
                         ::testing::Values(TickCase{0, 0, 0}, TickCase{0, 54925000, 0},
                                           TickCase{0, 54926000, 1}, TickCase{1, 0, 18},
                                           TickCase{3600, 0, 65543},
                                           TickCase{86399, 853000000, 0x1800AF},
                                           TickCase{86399, 854000000, 0}, TickCase{86400, 0, 2},
                                           TickCase{std::uint64_t{10} * 86400, 0, 26}));

struct AdvanceCase {
  ticks::ClockTime now;
  std::uint32_t ticks;
};

void PrintTo(const AdvanceCase& c, std::ostream* os) {
  *os << c.ticks << " ticks from " << c.now.seconds << " s " << c.now.nanoseconds << " ns";
}

ticks::ClockTime OneNanosecondBefore(ticks::ClockTime time) {
  return time.nanoseconds == 0 ? ticks::ClockTime{time.seconds - 1, 999999999}
                               : ticks::ClockTime{time.seconds, time.nanoseconds - 1};
}

std::uint32_t CountAt(ticks::ClockTime time) {
  return ticks::TickCountAt(time.seconds, time.nanoseconds);
}

class WhenTicksAdvanceTest : public ::testing::TestWithParam<AdvanceCase> {};

// The moment given is the first at which the count shows the advance: one
// nanosecond earlier it shows one tick less.
TEST_P(WhenTicksAdvanceTest, IsTheFirstMomentOfTheLaterCount) {
  const auto [now, advance] = GetParam();
  const ticks::ClockTime when = ticks::WhenTicksAdvance(now, advance);
  const std::uint32_t expected = (CountAt(now) + advance) % 0x1800B0;
  EXPECT_EQ(CountAt(when), expected);
  EXPECT_EQ(CountAt(OneNanosecondBefore(when)), (expected + 0x1800B0 - 1) % 0x1800B0);
}

INSTANTIATE_TEST_SUITE_P(Moments, WhenTicksAdvanceTest,
                         ::testing::Values(AdvanceCase{{0, 0}, 1}, AdvanceCase{{0, 54925000}, 1},
                                           AdvanceCase{{0, 54926000}, 3},
                                           AdvanceCase{{1, 999999999}, 2},
                                           AdvanceCase{{3600, 0}, 1},
                                           AdvanceCase{{86399, 800000000}, 3},
                                           AdvanceCase{{std::uint64_t{123456789}, 987654321}, 2}));

}  // namespace
