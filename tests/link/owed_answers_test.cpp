// What a port owes the stream master: settled as it comes, written off once
// it is later than any answer can be.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "link/owed_answers.h"
#include "tests/link/fake_serial_port.h"

namespace {

using std::chrono::milliseconds;

struct OwedCase {
  const char* name;
  std::size_t owed;
  bool resetEcho;
  std::vector<Answer> arriving;         // each its delay from the start
  std::vector<milliseconds> deadlines;  // of each settling in turn
  milliseconds writeOff;
  // Can exceed owed: a reset echo that is an alarm makes the presence byte behind it owed as well,
  // so one owed answer can end as two that came.
  std::size_t came;
  std::size_t stillOwed;
  milliseconds endsAt;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure instead of
// the struct's raw bytes.
void PrintTo(const OwedCase& c, std::ostream* os) {
  *os << c.name;
}

class OwedAnswersTest : public ::testing::TestWithParam<OwedCase> {};

TEST_P(OwedAnswersTest, SettlesWhatComesAndWritesOffWhatIsPastPatience) {
  const OwedCase& c = GetParam();
  FakeSerialPort port;
  port.Open(2);
  const SerialTime start = port.Now();
  OwedAnswers owed;
  owed.Owe(c.owed, start + c.writeOff, c.resetEcho);
  port.Receive(c.arriving);
  std::size_t came = 0;
  for (const milliseconds deadline : c.deadlines) {
    came += owed.Settle(port, 2, start + deadline);
  }
  EXPECT_EQ(came, c.came);
  EXPECT_EQ(owed.Count(), c.stillOwed);
  EXPECT_EQ(port.Now() - start, c.endsAt);
}

// Names for bare true values in the table: the flag of an Answer, and resetEcho.
constexpr bool kFeOrBi = true;
constexpr bool kReset = true;
constexpr milliseconds At(int ms) {
  return milliseconds(ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwedAnswersTest,
    ::testing::Values(
        OwedCase{"nothing_owed", 0, false, {{0x00}}, {At(100)}, At(200), 0, 0, At(0)},
        OwedCase{"all_come", 3, false, {{0x00, false, At(10)}, {0x00}, {0xFF}},
                 {At(100)}, At(200), 3, 0, At(10)},
        OwedCase{"some_come_by_the_deadline", 3, false, {{0x00, false, At(10)}, {0x00}},
                 {At(100)}, At(200), 2, 1, At(100)},
        OwedCase{"the_rest_written_off", 3, false, {{0x00, false, At(10)}, {0x00}},
                 {At(100)}, At(50), 2, 0, At(50)},
        OwedCase{"later_than_the_write_off", 1, false, {{0x00, false, At(80)}}, {At(100)},
                 At(50), 0, 0, At(50)},
        OwedCase{"reset_echo_with_the_presence_byte_behind", 1, kReset,
                 {{0x00, kFeOrBi, At(5)}, {0xF8, false, At(20)}}, {At(100)}, At(200), 2, 0,
                 At(20)},
        OwedCase{"reset_echo_whose_presence_byte_is_late", 1, kReset, {{0x00, kFeOrBi, At(5)}},
                 {At(100)}, At(200), 1, 1, At(100)},
        // The first settling ends before the echo comes: its presence byte is
        // owed still when it does.
        OwedCase{"reset_echo_after_a_settling_that_got_nothing", 1, kReset,
                 {{0x00, kFeOrBi, At(50)}, {0xF8, false, At(60)}}, {At(20), At(100)}, At(200),
                 2, 0, At(60)},
        // The presence byte may show a framing error of its own: it is the one
        // byte owed behind the alarm, and what comes after it is not owed.
        OwedCase{"presence_byte_with_a_framing_error", 1, kReset,
                 {{0x00, kFeOrBi, At(5)}, {0x00, kFeOrBi, At(20)}, {0xF8, false, At(30)}},
                 {At(100)}, At(200), 2, 0, At(20)},
        // What comes after a reset echo without an alarm is not owed.
        OwedCase{"reset_echo_without_alarm", 1, kReset, {{0xE0, false, At(5)}, {0xF8}},
                 {At(100)}, At(200), 1, 0, At(5)},
        OwedCase{"f0_with_a_break_is_no_alarm", 1, kReset, {{0xF0, kFeOrBi, At(5)}, {0xF8}},
                 {At(100)}, At(200), 1, 0, At(5)}),
    [](const ::testing::TestParamInfo<OwedCase>& c) { return std::string(c.param.name); });

}  // namespace
