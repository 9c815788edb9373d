// The link core over a scripted bus master: the port check, the reset
// classification, the limits it hands the master, blocks and the count of
// bytes without an echo, ROM identification.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "link/bus_master.h"
#include "link/link.h"
#include "tests/link/scripted_master.h"
#include "tests/support/capture.h"
#include "tests/support/fresh_link.h"

namespace {

using Calls = std::vector<std::string>;

class LinkCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshLink(master);
  }
  void SelectComTwo() { SelectComTwoOn(master); }
  ScriptedMaster master;
};

struct SelectedCase {
  std::uint8_t number;
  std::uint16_t base;
  const char* reset;
};

void PrintTo(const SelectedCase& c, std::ostream* os) {
  *os << int{c.number};
}

class SelectedPortTest : public LinkCoreTest,
                         public ::testing::WithParamInterface<SelectedCase> {};

// The console shows the port line: the link prints nothing.
TEST_P(SelectedPortTest, OpensThePortGivesItsBaseAndResetsItsBus) {
  const SelectedCase& selected = GetParam();
  master.bases.at(selected.number - 1U) = selected.base;
  std::uint16_t result = 0;
  const CapturedOutput output = CaptureOutput([&] { result = SelectPort(selected.number); });
  EXPECT_EQ(result, selected.base);
  EXPECT_EQ(linkState.portNumber, selected.number);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(TouchReset(), Presence);
  EXPECT_EQ(master.calls, (Calls{"open " + std::to_string(selected.number), selected.reset}));
}

// COM1 to COM4, the last one included.
INSTANTIATE_TEST_SUITE_P(Numbers, SelectedPortTest,
                         ::testing::Values(SelectedCase{1, 0x3F8, "reset 1 at 3F8, 2 ticks"},
                                           SelectedCase{2, 0x2F8, "reset 2 at 2F8, 2 ticks"},
                                           SelectedCase{3, 0x3E8, "reset 3 at 3E8, 2 ticks"},
                                           SelectedCase{4, 0x2E8, "reset 4 at 2E8, 2 ticks"}));

// A number and the calls its selection may make: a number outside the table must not reach the
// master, while 3 is tried and refused.
struct RefusedCase {
  std::uint8_t number;
  Calls selectCalls;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << int{c.number};
}

class RefusedPortTest : public LinkCoreTest, public ::testing::WithParamInterface<RefusedCase> {};

// Every byte of a call without a usable port counts as one without an echo.
TEST_P(RefusedPortTest, IsStoredButReachesNoPort) {
  const RefusedCase& refused = GetParam();
  std::uint16_t result = 1;
  const CapturedOutput output = CaptureOutput([&] { result = SelectPort(refused.number); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(linkState.portNumber, refused.number);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(master.calls, refused.selectCalls);
  master.calls.clear();
  const ExchangeTally before = ExchangesSoFar();
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  std::array<std::uint8_t, 3> block = {0xCC, 0x00, 0x12};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(master.calls, Calls{});
  const ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, 4u);
  EXPECT_EQ(during.unanswered, 4u);
}

// 0 and 5 are outside COM1 to COM4; COM3 does not open.
INSTANTIATE_TEST_SUITE_P(Numbers, RefusedPortTest,
                         ::testing::Values(RefusedCase{0, {}}, RefusedCase{3, {"open 3"}},
                                           RefusedCase{5, {}}, RefusedCase{255, {}}));

// The port is looked up on every call: one that failed is absent until it
// is selected again.
TEST_F(LinkCoreTest, AFailedPortIsAbsentUntilItIsSelectedAgain) {
  SelectComTwo();
  master.Fail(2);
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(TouchTransfer(0xFF), 0xFF);
  // The failure is noticed before the master is asked for a reset or a block, so neither is
  // recorded.
  EXPECT_EQ(master.calls, Calls{});
  SelectComTwo();
  EXPECT_EQ(TouchReset(), Presence);
}

// An answer holds the echo of the reset pulse, which may be missing, and then whether a presence
// byte followed. The name becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
struct ResetCase {
  const char* name;
  ResetAnswer answer;
  ResetResult expected;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class ResetResultTest : public LinkCoreTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetResultTest, ClassifiesTheAnswerWithinTwoTicks) {
  SelectComTwo();
  // GetParam is static, so the lambda needs no capture.
  master.answerReset = [] { return GetParam().answer; };
  EXPECT_EQ(TouchReset(), GetParam().expected);
  EXPECT_EQ(master.calls, Calls{"reset 2 at 2F8, 2 ticks"});
}

constexpr bool kFeOrBi = true;

// The cases fix the order of the decisions. No echo is a short circuit, and an echo of 0xF0 means
// no presence even with an error flag and a presence byte. For other echoes the flag decides: set,
// it is an alarm if a presence byte followed and a short circuit if not; clear, it is a presence.
INSTANTIATE_TEST_SUITE_P(
    Answers, ResetResultTest,
    ::testing::Values(
        ResetCase{"idle", {ReceivedByte{0xF0, false}}, NoPresence},
        ResetCase{"presence", {ReceivedByte{0xE0, false}}, Presence},
        ResetCase{"alarm_then_presence", {ReceivedByte{0xE0, kFeOrBi}, true}, AlarmThenPresence},
        ResetCase{"break_then_presence", {ReceivedByte{0x00, kFeOrBi}, true}, AlarmThenPresence},
        ResetCase{"alarm_without_presence", {ReceivedByte{0x00, kFeOrBi}, false}, ShortCircuit},
        ResetCase{"f0_beats_fe_or_bi", {ReceivedByte{0xF0, kFeOrBi}, true}, NoPresence},
        // A presence byte without an alarm is not looked at.
        ResetCase{"presence_byte_without_alarm", {ReceivedByte{0xE0, false}, true}, Presence},
        ResetCase{"no_echo", {}, ShortCircuit}),
    [](const ::testing::TestParamInfo<ResetCase>& c) { return std::string(c.param.name); });

TEST_F(LinkCoreTest, ABlockGoesToTheMasterWholeWithTheLimitOfOneByte) {
  SelectComTwo();
  master.answerBlock = [](std::span<std::uint8_t> bytes) {
    // Only the middle byte is changed, which shows that answers land in the caller's block in
    // place and that the other bytes come back as the master left them.
    bytes[1] = 0x3C;
    return bytes.size();
  };
  std::array<std::uint8_t, 3> block = {0x33, 0xFF, 0xFF};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 3>{0x33, 0x3C, 0xFF}));
  // The limit is handed over per byte, so it stays 3 ticks whatever the length of the block.
  EXPECT_EQ(master.calls, Calls{"block 2 at 2F8: 33 FF FF, 3 ticks a byte"});
}

TEST_F(LinkCoreTest, TouchTransferIsABlockOfOneByte) {
  SelectComTwo();
  master.answerBlock = [](std::span<std::uint8_t> bytes) {
    bytes[0] = 0x5A;
    // The return value is the number of bytes that got an echo, apart from what was written into
    // them.
    return std::size_t{1};
  };
  EXPECT_EQ(TouchTransfer(0xFF), 0x5A);
  EXPECT_EQ(master.calls, Calls{"block 2 at 2F8: FF, 3 ticks a byte"});
}

// What the master says got no echo is counted; a reading before a command
// and one after it tell what the command's bytes got.
TEST_F(LinkCoreTest, CountsTheBytesWithoutAnEchoSinceAReading) {
  SelectComTwo();
  // Captured by reference, so that each later assignment sets the echo count for the next block.
  std::size_t answered = 0;
  master.answerBlock = [&answered](std::span<std::uint8_t>) { return answered; };
  std::array<std::uint8_t, 5> block{};
  // These five bytes without an echo come before the reading and must not show up in the
  // difference.
  TouchBlock(block);
  const ExchangeTally before = ExchangesSoFar();
  answered = 3;
  TouchBlock(block);
  answered = 1;
  TouchTransfer(0xFF);
  EXPECT_EQ(TouchReset(), Presence);
  // Five bytes with three echoes and one byte with one echo make 6 bytes, 2 of them unanswered.
  // The reset in between leaves both counts alone.
  const ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, 6u);
  EXPECT_EQ(during.unanswered, 2u);
}

// A reset that got no echo at all from a port that still works is counted:
// a passive port on which nothing answers. A port that failed is not.
TEST_F(LinkCoreTest, CountsTheResetsWithoutAnyEcho) {
  SelectComTwo();
  const ExchangeTally before = ExchangesSoFar();
  master.answerReset = [] { return ResetAnswer{}; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  std::array<std::uint8_t, 2> bytes{};
  RunTransaction(bytes);
  master.answerReset = [] {
    ResetAnswer reported;
    reported.reported = ShortCircuit;
    return reported;
  };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  master.answerReset = [this] {
    master.Fail(2);
    return ResetAnswer{};
  };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_EQ(ExchangesSince(before).silentResets, 2u);
}

// A master that carries one transaction a round trip runs a queued one at
// once, as its reset and its block, in the order asked for.
TEST_F(LinkCoreTest, AQueuedTransactionRunsAtOnceOnAMasterThatCarriesOne) {
  SelectComTwo();
  std::array<std::uint8_t, 2> first = {0xCC, 0x0F};
  QueueTransaction(first, first);
  EXPECT_EQ(master.calls, (Calls{"reset 2 at 2F8, 2 ticks", "block 2 at 2F8: CC 0F, 3 ticks a byte"}));
  std::array<std::uint8_t, 2> second = {0xCC, 0xAA};
  RunTransaction(second);
  EXPECT_EQ(master.calls.size(), 4u);
  EXPECT_EQ(master.calls.back(), "block 2 at 2F8: CC AA, 3 ticks a byte");
}

TEST_F(LinkCoreTest, ReadRomResetsAndReadsTheCodeInOneBlock) {
  SelectComTwo();
  constexpr RomCode kCode = {0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1};
  master.answerBlock = [&kCode](std::span<std::uint8_t> bytes) {
    // The block is nine bytes: the command 0x33 in place 0 and eight slots sent as 0xFF. The code
    // therefore starts at place 1, and ReadRom has to skip the command's place when it stores the
    // code.
    std::copy(kCode.begin(), kCode.end(), bytes.begin() + 1);
    return bytes.size();
  };
  ReadRom();
  EXPECT_EQ(linkState.romCode, kCode);
  // The reset has to come first, as a 1-Wire device takes a ROM command only after one.
  EXPECT_EQ(master.calls, (Calls{"reset 2 at 2F8, 2 ticks",
                                 "block 2 at 2F8: 33 FF FF FF FF FF FF FF FF, 3 ticks a byte"}));
}

}  // namespace
