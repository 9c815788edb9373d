/*
 * Runs SelectPort, TouchReset and TouchTransfer against a fake serial port and checks three
 * things: the result, the exact list of port calls, and the ticks that passed on the fake's clock.
 * A test selects its port first, then sets fake.respond, which decides what comes back for each
 * byte sent and how late. The later tests chain calls, because an echo that misses one call's
 * limit stays owed and shapes what the next call may do. The link's state is global, so the
 * fixture resets it before each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "link/tick_count.h"
#include "tests/link/fake_serial_port.h"
#include "tests/support/capture.h"

namespace {

using Calls = std::vector<std::string>;

// An idle bus: the adapter hears its own byte, and no device changes it.
std::vector<Answer> Unchanged(std::uint8_t sent) {
  return {{sent}};
}

std::vector<Answer> Nothing(std::uint8_t) {
  return {};
}

class StreamLinkTest : public ::testing::Test {
 protected:
  // linkState outlives a test, so a port selected in one would otherwise still be selected in the
  // next.
  void SetUp() override { linkState = {}; }
  // Through SelectPort, as the console does: a port opened afresh owes nothing.
  void SelectComTwo() {
    CaptureOutput([] { SelectPort(2); });
    // Drops the calls of the selection, so that a test compares only those that follow.
    fake.calls.clear();
  }
  // TouchTransfer, noting in transferTicks how many ticks it took.
  std::uint8_t TimedTransfer(std::uint8_t value) {
    const std::uint32_t before = fake.TickCount();
    const std::uint8_t result = TouchTransfer(value);
    transferTicks = TicksBetween(before, fake.TickCount());
    return result;
  }
  FakeSerialPort fake;
  std::uint32_t transferTicks = 0;
};

TEST_F(StreamLinkTest, SelectPortOpensThePortSetsUpItsLineAndPrintsIt) {
  std::uint8_t result = 0;
  const CapturedOutput output = CaptureOutput([&] { result = SelectPort(2); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(linkState.portNumber, 2);
  EXPECT_EQ(output.out, "COM port #2 at 0x2f8\n");
  EXPECT_EQ(fake.calls, (Calls{"open 2", "line 115200"}));
}

struct RefusedCase {
  std::uint8_t number;
  // What the fake records while SelectPort runs: nothing for a number outside the range, which is
  // refused before any open, but "open 3" for a port that is tried and found absent.
  Calls selectCalls;
};

class RefusedPortTest : public StreamLinkTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedPortTest, IsStoredButTouchesNoPort) {
  const RefusedCase& refused = GetParam();
  // Starts at the value that is not expected, so a result that is never stored fails the test.
  std::uint8_t result = 1;
  const CapturedOutput output = CaptureOutput([&] { result = SelectPort(refused.number); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(linkState.portNumber, refused.number);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(fake.calls, refused.selectCalls);
  fake.calls.clear();
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(fake.calls, Calls{});
}

// 0 and 5 are outside COM1 to COM4; COM3 does not open.
INSTANTIATE_TEST_SUITE_P(Numbers, RefusedPortTest,
                         ::testing::Values(RefusedCase{0, {}}, RefusedCase{3, {"open 3"}},
                                           RefusedCase{5, {}}, RefusedCase{255, {}}));

TEST_F(StreamLinkTest, AFailedPortIsAbsentUntilItIsSelectedAgain) {
  SelectComTwo();
  fake.Fail(2);
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(TouchTransfer(0xFF), 0xFF);
  // A transfer's 0xFF alone proves little, since an idle bus reads the same; the empty record
  // shows that the failed port was not used.
  EXPECT_EQ(fake.calls, Calls{});
  std::uint8_t result = 0;
  CaptureOutput([&] { result = SelectPort(2); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(fake.calls, (Calls{"open 2", "line 115200"}));
  EXPECT_EQ(TouchReset(), NoPresence);
}

TEST_F(StreamLinkTest, TouchResetSendsTheResetByteAtTheResetRateBetweenSlotRates) {
  SelectComTwo();
  EXPECT_EQ(TouchReset(), NoPresence);
  // The reset rate is 115200 / 11, rounded to 10473. There the start bit and the four low bits of
  // F0 hold the line low for 5 bit times, about 477 microseconds. The slot rate must be back at
  // the end, as a transfer does not set the rate itself.
  EXPECT_EQ(fake.calls,
            (Calls{"line 115200", "discard", "line 10473", "write F0", "read 1", "line 115200"}));
}

struct ResetCase {
  const char* name;
  std::vector<Answer> answer;
  ResetResult expected;
};

class ResetResultTest : public StreamLinkTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetResultTest, ClassifiesTheEcho) {
  const ResetCase& staged = GetParam();
  SelectComTwo();
  fake.respond = [&](std::uint8_t) { return staged.answer; };
  EXPECT_EQ(TouchReset(), staged.expected);
  // Whatever the answer, the transfers that follow run at the slot rate.
  EXPECT_EQ(fake.calls.back(), "line 115200");
}

constexpr bool kFeOrBi = true;

// An echo of F0 means no device, even with the flag set. Any other echo here means presence
// without the flag and an alarm with it, and an alarm needs a second byte within the same limit.
// The last field of an Answer is its delay in ticks: 1 is within the reset's limit of 2, and 3 is
// past it.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResetResultTest,
    ::testing::Values(ResetCase{"idle", {{0xF0}}, NoPresence},
                      ResetCase{"presence", {{0xE0}}, Presence},
                      ResetCase{"presence_late_echo", {{0xC0, false, 1}}, Presence},
                      ResetCase{"alarm_fe", {{0xE0, kFeOrBi}, {0xF8, false, 1}}, AlarmThenPresence},
                      ResetCase{"alarm_bi", {{0x00, kFeOrBi}, {0xF8}}, AlarmThenPresence},
                      ResetCase{"alarm_without_presence", {{0x00, kFeOrBi}}, ShortCircuit},
                      ResetCase{"f0_beats_fe_or_bi", {{0xF0, kFeOrBi}}, NoPresence},
                      ResetCase{"no_echo", {}, ShortCircuit},
                      ResetCase{"echo_after_the_limit", {{0xE0, false, 3}}, ShortCircuit}),
    [](const ::testing::TestParamInfo<ResetCase>& c) { return std::string(c.param.name); });

TEST_F(StreamLinkTest, StaleInputIsDiscardedBeforeTheReset) {
  SelectComTwo();
  // Left in the input, the first of these would read as the echo of an alarm.
  fake.Receive({{0x00, kFeOrBi}, {0x55}});
  EXPECT_EQ(TouchReset(), NoPresence);
}

TEST_F(StreamLinkTest, StaleInputIsDiscardedBeforeATransfer) {
  SelectComTwo();
  // Taken for the echoes of the first two slots, these would clear bits 0 and 1 and give 0xFC.
  fake.Receive({{0x00}, {0x00}});
  EXPECT_EQ(TouchTransfer(0xFF), 0xFF);
}

TEST_F(StreamLinkTest, TransferSendsItsEightSlotBytesInOneWrite) {
  SelectComTwo();
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
  // Bits go out lowest first, FF for a 1 and 00 for a 0: 0xA5 is 1, 0, 1, 0, 0, 1, 0, 1 in that
  // order.
  EXPECT_EQ(fake.calls, (Calls{"discard", "write FF 00 FF 00 00 FF 00 FF", "read 8"}));
}

TEST_F(StreamLinkTest, TransferRebuildsTheByteFromBitZeroOfEachEcho) {
  SelectComTwo();
  // A device sending 0 stretches the low time: the echo of 0xFF loses its low bits.
  int slot = 0;
  fake.respond = [&](std::uint8_t) {
    // respond runs once for each byte sent, so slot steps through bits 0 to 7 of 0x3C: slots 2 to
    // 5 echo 0xFF, the others 0xF8, whose bit 0 is clear.
    const bool deviceSendsZero = (0x3C >> slot++ & 1) == 0;
    return std::vector<Answer>{{static_cast<std::uint8_t>(deviceSendsZero ? 0xF8 : 0xFF)}};
  };
  EXPECT_EQ(TouchTransfer(0xFF), 0x3C);
}

// The limits count elapsed ticks, also while the count returns to 0 at midnight.
class TimeLimitTest : public StreamLinkTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base's reset of linkState has to be
    // called here.
    StreamLinkTest::SetUp();
    fake.SetStartTick(GetParam());
    SelectComTwo();
  }
};

TEST_P(TimeLimitTest, ResetWithoutEchoGivesUpAfterTwoTicks) {
  fake.respond = Nothing;
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_EQ(fake.TicksSinceFirstReading(), 2);
}

TEST_P(TimeLimitTest, AlarmWithoutPresenceGivesUpAgainstTheSameStart) {
  // The alarm comes at tick 1. A limit counted afresh from there would end at tick 3, not 2.
  fake.respond = [](std::uint8_t) { return std::vector<Answer>{{0x00, kFeOrBi, 1}}; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_EQ(fake.TicksSinceFirstReading(), 2);
}

TEST_P(TimeLimitTest, MissingFourthEchoGivesUpAfterThreeTicksAndItsLateEchoesAreNotTaken) {
  int slot = 0;
  fake.respond = [&](std::uint8_t sent) {
    // Three echoes come at once and five after 4 ticks, one past the transfer's limit of 3, so
    // five are still owed when it gives up.
    return std::vector<Answer>{{sent, false, slot++ < 3 ? 0U : 4U}};
  };
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(fake.TicksSinceFirstReading(), 3);
  fake.respond = Unchanged;
  // The echoes of 0x00 come while the next byte waits for its own: taken for
  // its echoes they would read as 0 bits.
  EXPECT_EQ(TimedTransfer(0xA5), 0xA5);
  EXPECT_LE(transferTicks, 3);
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
}

// The count runs to 0x1800AF and then returns to 0. From 0x1800AE it does so on the second tick,
// just as a reset's limit ends, and from 0x1800AF on the first, in the middle of the wait.
INSTANTIATE_TEST_SUITE_P(StartTicks, TimeLimitTest, ::testing::Values(1000u, 0x1800AEu, 0x1800AFu));

struct LateAnswerCase {
  const char* name;
  std::vector<Answer> answer;
};

class LateResetAnswerTest : public StreamLinkTest,
                            public ::testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateResetAnswerTest, IsNotTakenForASlotEcho) {
  SelectComTwo();
  fake.respond = [&](std::uint8_t) { return GetParam().answer; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  fake.respond = Unchanged;
  // Bit 0 of the late byte is 0; taken for the first slot's echo it would read 0xFE.
  EXPECT_EQ(TouchTransfer(0xFF), 0xFF);
}

// What is owed differs: the echo alone, the presence byte alone, or both, where the late echo
// itself first shows that a second byte will follow.
INSTANTIATE_TEST_SUITE_P(
    Answers, LateResetAnswerTest,
    ::testing::Values(LateAnswerCase{"echo", {{0xF0, false, 3}}},
                      LateAnswerCase{"presence_after_alarm", {{0x00, kFeOrBi}, {0xF8, false, 3}}},
                      LateAnswerCase{"alarm_echo_and_presence",
                                     {{0x00, kFeOrBi, 3}, {0xF8, false, 4}}}),
    [](const ::testing::TestParamInfo<LateAnswerCase>& c) { return std::string(c.param.name); });

// An adapter pulled out and put back: the echoes it never gave are written off
// once 10 ticks have passed since the call that sent them began. Until then
// each call ends at its own limit and sends nothing, so that no late echo can
// be taken for one of its own.
TEST_F(StreamLinkTest, EchoesThatNeverComeAreWrittenOffAfterTenTicks) {
  SelectComTwo();
  fake.respond = Nothing;
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  fake.respond = Unchanged;
  // The transfer above took ticks 0 to 3; these two take 3 to 6 and 6 to 9, each spent waiting for
  // the eight owed echoes.
  for (int call = 0; call < 2; ++call) {
    fake.calls.clear();
    EXPECT_EQ(TimedTransfer(0xA5), 0xFF);
    EXPECT_EQ(transferTicks, 3);
    EXPECT_EQ(fake.calls, Calls{"read 8"});
  }
  // Starts at tick 9. One tick later the owed echoes are written off, and the byte is sent and
  // echoed at once, within this call's own limit.
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
  EXPECT_EQ(fake.TicksSinceFirstReading(), 10);
  EXPECT_EQ(TimedTransfer(0xA5), 0xA5);
  EXPECT_EQ(transferTicks, 0);
}

TEST_F(StreamLinkTest, EchoesOwedLongerThanTenTicksCostNoWait) {
  SelectComTwo();
  fake.respond = Nothing;
  EXPECT_EQ(TouchReset(), ShortCircuit);
  fake.respond = Unchanged;
  // The reset gave up after 2 ticks, so 12 have passed since it began and its echo is already past
  // the write-off.
  fake.Advance(10);
  EXPECT_EQ(TimedTransfer(0xA5), 0xA5);
  EXPECT_EQ(transferTicks, 0);
}

TEST_F(StreamLinkTest, APortOpenedAfreshOwesNothing) {
  SelectComTwo();
  fake.respond = Nothing;
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  fake.Fail(2);
  // Opening the port again is what clears the eight owed echoes; with them still owed, the
  // transfer would wait out its 3 ticks and give 0xFF.
  SelectComTwo();
  fake.respond = Unchanged;
  EXPECT_EQ(TimedTransfer(0xA5), 0xA5);
  EXPECT_EQ(transferTicks, 0);
}

}  // namespace
