/*
 * Checks the conversion of a time in seconds and nanoseconds to a count of timer ticks, which
 * rounds down and starts again at 0 after 0x1800AF.
 */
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

// The wrap goes by ticks, not by 86400 s: a day makes 1573042.68 ticks, which less 0x1800B0
// (1573040) leaves 2. The excess adds up, so ten days leave 26.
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

}  // namespace
