#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "link/bus_master.h"
#include "link/link.h"
#include "link/register_master.h"
#include "link/uart_registers.h"
#include "tests/link/fake_uart.h"
#include "tests/link/slot_echo.h"
#include "tests/support/capture.h"
#include "tests/support/fresh_link.h"

namespace {

using Writes = std::vector<RegisterWrite>;

const Writes kLineSetup = {{3, 0x83}, {0, 0x01}, {1, 0x00}, {3, 0x03}, {1, 0x00}, {4, 0x03}};
const Writes kResetRate = {{3, 0x83}, {1, 0x00}, {0, 0x0B}, {3, 0x03}};
const Writes kSlotRate = {{3, 0x83}, {0, 0x01}, {3, 0x03}};

Writes Concat(std::initializer_list<Writes> parts) {
  Writes all;
  for (const Writes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshLink(master);
  }
  void TearDown() override {
    EXPECT_EQ(fake.writesWhileSending, Writes{}) << "written while a frame was on the wire";
  }
  FakeUart fake;
  RegisterMaster master;
};

TEST_F(LinkTest, SelectPortRunsTheLineSetupOnTheListedPort) {
  CaptureOutput([] { EXPECT_EQ(SelectPort(2), 0x2F8); });
  EXPECT_EQ(fake.writes, kLineSetup);
}

class RefusedPortTest : public LinkTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(RefusedPortTest, IsStoredButTouchesNoPort) {
  const std::uint8_t number = GetParam();
  std::uint16_t result = 1;
  const CapturedOutput output = CaptureOutput([&] { result = SelectPort(number); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(linkState.portNumber, number);
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(fake.accesses, 0);
}

// 0 and 5 are outside COM1 to COM4; COM3 has a BIOS word of 0.
INSTANTIATE_TEST_SUITE_P(Numbers, RefusedPortTest, ::testing::Values(0, 3, 5, 255));

TEST_F(LinkTest, TouchResetWritesItsSequencesInOrder) {
  linkState.portNumber = 2;
  EXPECT_EQ(TouchReset(), NoPresence);
  EXPECT_EQ(fake.writes, Concat({kLineSetup, kResetRate, {{uart::kThr, 0xF0}}, kSlotRate}));
}

struct ResetCase {
  const char* name;
  std::vector<Echo> answer;
  ResetResult expected;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class ResetResultTest : public LinkTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetResultTest, ClassifiesTheEcho) {
  const ResetCase& staged = GetParam();
  linkState.portNumber = 2;
  fake.respond = [&](std::uint8_t) { return staged.answer; };
  EXPECT_EQ(TouchReset(), staged.expected);
  // Whatever the answer, the transfers that follow run at the slot rate, and
  // find nothing of the reset in the receiver.
  const Writes tail(fake.writes.end() - 3, fake.writes.end());
  EXPECT_EQ(tail, kSlotRate);
  EXPECT_TRUE(fake.received.echoes.empty());
}

constexpr std::uint8_t kFe = uart::kLsrFe;
constexpr std::uint8_t kBi = uart::kLsrBi;

INSTANTIATE_TEST_SUITE_P(
    Answers, ResetResultTest,
    ::testing::Values(ResetCase{"idle", {{0xF0}}, NoPresence},
                      ResetCase{"presence", {{0xE0}}, Presence},
                      ResetCase{"presence_late_echo", {{0xC0, 0, 15}}, Presence},
                      ResetCase{"alarm_fe", {{0xE0, kFe}, {0xF8, 0, 5}}, AlarmThenPresence},
                      ResetCase{"alarm_bi", {{0x00, kBi}, {0xF8, 0, 5}}, AlarmThenPresence},
                      // The alarm shows before the reset's frame has left the
                      // transmitter, and the presence byte right after it.
                      ResetCase{
                          "alarm_while_sending", {{0x00, kBi, -3}, {0xF8}}, AlarmThenPresence},
                      ResetCase{"alarm_without_presence", {{0x00, kBi}}, ShortCircuit},
                      ResetCase{"f0_beats_fe", {{0xF0, kFe}}, NoPresence},
                      ResetCase{"f0_beats_bi", {{0xF0, kBi}}, NoPresence},
                      ResetCase{"no_echo", {}, ShortCircuit}),
    [](const ::testing::TestParamInfo<ResetCase>& c) { return std::string(c.param.name); });

int Reset() {
  return TouchReset();
}
int TransferOnes() {
  return TouchTransfer(0xFF);
}

// Bytes waiting in the receiver before a call are not taken for its echoes.
struct StaleCase {
  const char* name;
  std::vector<Echo> stale;
  int (*call)();
  int expected;  // what an echo of every byte sent gives
};

void PrintTo(const StaleCase& c, std::ostream* os) {
  *os << c.name;
}

class StaleBytesTest : public LinkTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleBytesTest, AreDrainedFirst) {
  linkState.portNumber = 2;
  fake.received.echoes = {GetParam().stale.begin(), GetParam().stale.end()};
  EXPECT_EQ(GetParam().call(), GetParam().expected);
  EXPECT_TRUE(fake.received.echoes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StaleBytesTest,
    ::testing::Values(StaleCase{"BeforeAReset", {{0x00, kBi}, {0x55}}, Reset, NoPresence},
                      StaleCase{"BeforeATransfer", {{0x00}, {0x00}}, TransferOnes, 0xFF}),
    [](const ::testing::TestParamInfo<StaleCase>& c) { return std::string(c.param.name); });

// The echo of a transfer's last slot shows DR at its stop bit's centre,
// before the frame has left the transmitter: the call that comes next waits
// for TEMT before it changes the rate or sends.
class StillSendingTest : public LinkTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StillSendingTest, TheNextCallWaitsForTheTransmitter) {
  linkState.portNumber = 2;
  EXPECT_EQ(TouchReset(), NoPresence);
  const int lastSlot = fake.thrWrites + 8;
  fake.respond = [this, lastSlot](std::uint8_t sent) {
    return std::vector<Echo>{{sent, 0, fake.thrWrites == lastSlot ? -3 : 0}};
  };
  EXPECT_EQ(TransferOnes(), 0xFF);
  EXPECT_EQ(GetParam().call(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Calls, StillSendingTest,
                         ::testing::Values(StaleCase{"Reset", {}, Reset, NoPresence},
                                           StaleCase{"Transfer", {}, TransferOnes, 0xFF}),
                         [](const ::testing::TestParamInfo<StaleCase>& c) {
                           return std::string(c.param.name);
                         });

TEST_F(LinkTest, TransferSendsOneSlotBytePerBitLeastSignificantFirst) {
  linkState.portNumber = 2;
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
  const Writes expected = {{0, 0xFF}, {0, 0x00}, {0, 0xFF}, {0, 0x00},
                           {0, 0x00}, {0, 0xFF}, {0, 0x00}, {0, 0xFF}};
  EXPECT_EQ(fake.writes, expected);
}

TEST_F(LinkTest, ABlockRebuildsEachByteFromBitZeroOfItsSlotsEchoes) {
  linkState.portNumber = 2;
  // A device sending 0 stretches the low time: the echo of 0xFF loses its low bits.
  std::size_t slot = 0;
  fake.respond = [&](std::uint8_t) {
    const bool one = (0x3C5A >> slot & 1) != 0;
    return std::vector<Echo>{{SlotEcho(one, slot++)}};
  };
  std::array<std::uint8_t, 2> block = {0xFF, 0xFF};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 2>{0x5A, 0x3C}));
}

// The limits count elapsed ticks, also while the count returns to 0 at midnight.
class TimeLimitTest : public LinkTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    linkState.portNumber = 2;
    fake.startTick = GetParam();
  }
  std::uint32_t TicksAt(std::size_t reading) const {
    const std::uint32_t tick = fake.tickReadings.at(reading);
    return (tick + 0x1800B0 - fake.tickReadings.front()) % 0x1800B0;
  }
  // Every reading but the last is within the limit, and the last one just past it.
  void ExpectGaveUpAt(std::uint32_t limit) const {
    const std::size_t last = fake.tickReadings.size() - 1;
    EXPECT_EQ(TicksAt(last), limit);
    EXPECT_LT(TicksAt(last - 1), limit);
  }
};

TEST_P(TimeLimitTest, ResetWithoutEchoGivesUpAfterTwoTicks) {
  fake.respond = [](std::uint8_t) { return std::vector<Echo>{}; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  ExpectGaveUpAt(2);
}

TEST_P(TimeLimitTest, AlarmWithoutPresenceGivesUpAgainstTheSameStart) {
  fake.respond = [](std::uint8_t) { return std::vector<Echo>{{0x00, kBi, 30}}; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  ExpectGaveUpAt(2);
}

TEST_P(TimeLimitTest, MissingFourthEchoGivesUpAfterThreeTicksWithoutLaterSlots) {
  fake.respond = [&](std::uint8_t sent) {
    return fake.thrWrites == 4 ? std::vector<Echo>{} : std::vector<Echo>{{sent}};
  };
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(fake.thrWrites, 4);
  ExpectGaveUpAt(3);
}

// An address with no UART behind it reads 0xFF, DR included, for ever.
TEST_P(TimeLimitTest, AReceiverThatNeverEmptiesEndsAResetAfterTwoTicks) {
  fake.received.echoes.assign(10'000, Echo{0xFF});
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_EQ(fake.thrWrites, 0);
  ExpectGaveUpAt(2);
}

TEST_P(TimeLimitTest, AReceiverThatNeverEmptiesEndsATransferAfterThreeTicks) {
  fake.received.echoes.assign(10'000, Echo{0xFF});
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(fake.thrWrites, 0);
  ExpectGaveUpAt(3);
}

INSTANTIATE_TEST_SUITE_P(StartTicks, TimeLimitTest, ::testing::Values(1000u, 0x1800AEu, 0x1800AFu));

TEST_F(LinkTest, ReadRomSendsReadRomAndStoresEightBytes) {
  linkState.portNumber = 2;
  fake.respond = [](std::uint8_t sent) { return std::vector<Echo>{{sent}}; };
  ReadRom();
  // On a bus that echoes every slot unchanged each read byte is 0xFF.
  EXPECT_EQ(linkState.romCode, (RomCode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(fake.thrWrites, 1 + 8 + 64);
  const Writes readRom = {{0, 0xFF}, {0, 0xFF}, {0, 0x00}, {0, 0x00},
                          {0, 0xFF}, {0, 0xFF}, {0, 0x00}, {0, 0x00}};
  const auto first = fake.writes.begin() + static_cast<long>(kLineSetup.size() + kResetRate.size() +
                                                             1 + kSlotRate.size());
  EXPECT_EQ(Writes(first, first + 8), readRom);
}

// A block is one byte after another, each with its limit: a byte whose echo
// does not come reads 0xFF, and the next byte is sent all the same.
TEST_F(LinkTest, EachByteOfABlockHasItsOwnLimit) {
  linkState.portNumber = 2;
  fake.respond = [&](std::uint8_t sent) {
    return fake.thrWrites == 4 ? std::vector<Echo>{} : std::vector<Echo>{{sent}};
  };
  const ExchangeTally before = ExchangesSoFar();
  std::array<std::uint8_t, 2> block = {0x00, 0xA5};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 2>{0xFF, 0xA5}));
  EXPECT_EQ(fake.thrWrites, 4 + 8);
  const ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, 2u);
  EXPECT_EQ(during.unanswered, 1u);
}

// Single slots: one slot byte each, 0xFF for 1 and 0x00 for 0, the bit read
// from bit 0 of its echo; once an echo misses the limit the slots after it
// are not sent, and every slot from it on reads as the bus left alone: 1.
TEST_F(LinkTest, SlotsAreOneSlotByteEachWithOneLimitForAll) {
  fake.respond = [&](std::uint8_t sent) {
    if (fake.thrWrites == 4) {
      return std::vector<Echo>{};
    }
    // A device holds the second slot low.
    return std::vector<Echo>{{static_cast<std::uint8_t>(fake.thrWrites == 2 ? 0xF8 : sent)}};
  };
  std::array<std::uint8_t, 6> slots = {1, 1, 0, 1, 0, 0};
  EXPECT_EQ(master.ExchangeSlots({2, 0x2F8}, slots, 3), 3U);
  EXPECT_EQ(slots, (std::array<std::uint8_t, 6>{1, 0, 0, 1, 1, 1}));
  EXPECT_EQ(fake.writes, (Writes{{0, 0xFF}, {0, 0xFF}, {0, 0x00}, {0, 0xFF}}));
}

}  // namespace
