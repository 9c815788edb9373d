// The stream master against a scripted COM table: a block in one write and
// one read, the deadlines that allow for a converter's latency, late answers
// owed and settled, the rate changed only once every echo is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/bus_master.h"
#include "link/echo.h"
#include "link/link.h"
#include "link/stream_master.h"
#include "tests/link/fake_serial_port.h"
#include "tests/link/scripted_master.h"
#include "tests/link/slot_echo.h"
#include "tests/support/capture.h"
#include "tests/support/fresh_link.h"

namespace {

using Calls = std::vector<std::string>;
using std::chrono::milliseconds;

// The limits as real time: the link's ticks of 54.925 ms, the 255 ms that a
// converter may hold an echo, and the time on the wire: a reset and its
// presence byte at 9600 bit/s, or eight frames a byte at 115 200 bit/s.
constexpr double kTickMs = 54.925494;
constexpr double kAllowanceMs = 255;
constexpr double kResetWireMs = 2 * 10 / 9.6;
double BlockWireMs(std::size_t bytes) {
  return static_cast<double>(bytes) * 8 * 10 / 115.2;
}
constexpr double kToleranceMs = 0.01;

std::vector<Answer> Unchanged(std::uint8_t sent) {
  return {{sent}};
}

std::vector<Answer> Nothing(std::uint8_t) {
  return {};
}

std::function<std::vector<Answer>(std::uint8_t)> HeldFor(milliseconds delay) {
  return [delay](std::uint8_t sent) { return std::vector<Answer>{{sent, false, delay}}; };
}

std::string SlotWrite(std::initializer_list<std::uint8_t> bytes) {
  std::vector<std::uint8_t> slots;
  for (const std::uint8_t byte : bytes) {
    const SlotBytes eight = SlotBytesFor(byte);
    slots.insert(slots.end(), eight.begin(), eight.end());
  }
  return "write " + HexBytes(slots);
}

class StreamMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshLink(master);
    SelectComTwo();
  }
  // Through SelectPort, as the console does.
  void SelectComTwo() {
    CaptureOutput([] { SelectPort(2); });
    fake.calls.clear();
  }
  // How long call took on the port's clock, in milliseconds.
  double Took(const std::function<void()>& call) {
    const SerialTime before = fake.Now();
    call();
    return std::chrono::duration<double, std::milli>(fake.Now() - before).count();
  }
  // A reset that gets no echo: the port has sent nothing back since.
  void GiveUpOnAReset() {
    fake.respond = Nothing;
    EXPECT_EQ(TouchReset(), ShortCircuit);
    fake.calls.clear();
  }

  FakeSerialPort fake;
  StreamMaster master{fake};
};

TEST_F(StreamMasterTest, SelectPortOpensThePortAndSetsItsLineUp) {
  SelectComTwo();
  std::uint16_t result = 0;
  CaptureOutput([&] { result = SelectPort(2); });
  EXPECT_NE(result, 0);
  EXPECT_EQ(fake.calls, (Calls{"open 2", "line 115200"}));
}

TEST_F(StreamMasterTest, AnAbsentPortIsOpenedOnlyToBeFoundAbsent) {
  std::uint16_t result = 1;
  CaptureOutput([&] { result = SelectPort(3); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(TouchReset(), NoComPort);
  EXPECT_EQ(fake.calls, Calls{"open 3"});
}

TEST_F(StreamMasterTest, ResetSendsItsByteAtTheResetRateAndReturnsToTheSlotRateOnceItsEchoIsBack) {
  EXPECT_EQ(TouchReset(), NoPresence);
  EXPECT_EQ(fake.calls, (Calls{"line 10473", "discard", "write F0", "read 1", "line 115200"}));
}

struct ResetCase {
  const char* name;
  std::vector<Answer> answer;
  ResetResult expected;
  bool backAtTheSlotRate;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class ResetAnswerTest : public StreamMasterTest, public ::testing::WithParamInterface<ResetCase> {};

// An answer that does not come in time is owed, so the line stays at the
// reset rate: a byte still in a converter would go out at the new rate.
TEST_P(ResetAnswerTest, ReadsTheEchoAndAfterAnAlarmThePresenceByte) {
  fake.respond = [](std::uint8_t) { return GetParam().answer; };
  EXPECT_EQ(TouchReset(), GetParam().expected);
  EXPECT_EQ(fake.calls.back() == "line 115200", GetParam().backAtTheSlotRate);
}

constexpr bool kFeOrBi = true;

INSTANTIATE_TEST_SUITE_P(
    Answers, ResetAnswerTest,
    ::testing::Values(
        ResetCase{"idle", {{0xF0}}, NoPresence, true},
        ResetCase{"presence", {{0xE0}}, Presence, true},
        ResetCase{
            "alarm", {{0xE0, kFeOrBi}, {0xF8, false, milliseconds(2)}}, AlarmThenPresence, true},
        ResetCase{"held_by_a_converter", {{0xE0, false, milliseconds(255)}}, Presence, true},
        ResetCase{"later_than_a_converter_holds",
                  {{0xE0, false, milliseconds(370)}},
                  ShortCircuit,
                  false},
        ResetCase{"alarm_without_presence", {{0x00, kFeOrBi}}, ShortCircuit, false},
        ResetCase{"no_echo", {}, ShortCircuit, false}),
    [](const ::testing::TestParamInfo<ResetCase>& c) { return std::string(c.param.name); });

TEST_F(StreamMasterTest, ABlockIsOneWriteOfAllItsSlotBytesAndOneRead) {
  std::array<std::uint8_t, 3> block = {0xCC, 0xA5, 0x00};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 3>{0xCC, 0xA5, 0x00}));
  EXPECT_EQ(fake.calls, (Calls{"discard", SlotWrite({0xCC, 0xA5, 0x00}), "read 24"}));
}

TEST_F(StreamMasterTest, ABlockRebuildsEachByteFromBitZeroOfItsSlotsEchoes) {
  // A device sending 0 stretches the low time: the echo of 0xFF loses its low bits.
  std::size_t slot = 0;
  fake.respond = [&](std::uint8_t) {
    const bool one = (0x3C5A >> slot & 1) != 0;
    return std::vector<Answer>{{SlotEcho(one, slot++)}};
  };
  std::array<std::uint8_t, 2> block = {0xFF, 0xFF};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 2>{0x5A, 0x3C}));
}

// Single slots go as a block's slot bytes do: one write, one read.
TEST_F(StreamMasterTest, SlotsAreOneWriteOfASlotByteEachAndOneRead) {
  int slot = 0;
  fake.respond = [&](std::uint8_t sent) {
    // A device holds the second slot low.
    return std::vector<Answer>{{static_cast<std::uint8_t>(slot++ == 1 ? 0xF8 : sent)}};
  };
  std::array<std::uint8_t, 3> slots = {1, 1, 0};
  EXPECT_EQ(master.ExchangeSlots({2, 0x2F8}, slots, 3), 3U);
  EXPECT_EQ(slots, (std::array<std::uint8_t, 3>{1, 0, 0}));
  EXPECT_EQ(fake.calls, (Calls{"discard", "write FF FF 00", "read 3"}));
}

TEST_F(StreamMasterTest, SlotsWithoutEchoesReadAsTheBusLeftAlone) {
  fake.respond = Nothing;
  std::array<std::uint8_t, 3> slots = {0, 1, 0};
  EXPECT_EQ(master.ExchangeSlots({2, 0x2F8}, slots, 3), 0U);
  EXPECT_EQ(slots, (std::array<std::uint8_t, 3>{1, 1, 1}));
}

TEST_F(StreamMasterTest, StaleInputIsDiscardedBeforeAResetAndBeforeABlock) {
  fake.Receive({{0x00, kFeOrBi}, {0x55}});
  EXPECT_EQ(TouchReset(), NoPresence);
  fake.Receive({{0x00}, {0x00}});
  EXPECT_EQ(TouchTransfer(0xFF), 0xFF);
}

// Each echo is held as long as a converter may hold it, after the frames of
// a long block: still in time, since the block's own time on the wire is
// part of its limit.
TEST_F(StreamMasterTest, EchoesHeldByAConverterAfterALongBlockComeInTime) {
  fake.respond = HeldFor(milliseconds(255));
  std::vector<std::uint8_t> block(400, 0xFF);
  const double took = Took([&] { TouchBlock(block); });
  EXPECT_TRUE(std::ranges::all_of(block, [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_NEAR(took, BlockWireMs(400) + 255, kToleranceMs);
  const ExchangeTally before = ExchangesSoFar();
  TouchBlock(block);
  EXPECT_EQ(ExchangesSince(before).unanswered, 0u);
}

// No adapter: nothing ever comes back. The first wait allows for a latency
// timer, the later ones not, and what was sent and never answered keeps the
// next call from sending until it is written off, as late as an answer
// could come.
TEST_F(StreamMasterTest, APortThatNeverAnswersCostsTheLinksLimits) {
  fake.respond = Nothing;
  EXPECT_NEAR(Took([] { EXPECT_EQ(TouchReset(), ShortCircuit); }),
              2 * kTickMs + kAllowanceMs + kResetWireMs, kToleranceMs);
  EXPECT_NEAR(Took([] { EXPECT_EQ(TouchReset(), ShortCircuit); }), 2 * kTickMs + kResetWireMs,
              kToleranceMs);
  fake.calls.clear();
  EXPECT_NEAR(Took([] { EXPECT_EQ(TouchTransfer(0xFF), 0xFF); }), 3 * kTickMs + BlockWireMs(1),
              kToleranceMs);
  EXPECT_EQ(fake.calls, Calls{"read 1"});
  const double dump = Took([] {
    ReadRom();
    std::array<std::uint8_t, 132> block{};
    TouchReset();
    TouchBlock(block);
    TouchReset();
  });
  EXPECT_LT(dump, 3 * 2 * kTickMs + 2 * 3 * kTickMs + 2 * kAllowanceMs);
}

// A port whose answers stop after the first count slot bytes written from
// now on, each held as a converter may hold it: pulled out mid-block.
std::function<std::vector<Answer>(std::uint8_t)> DiesAfter(int count, milliseconds delay) {
  return [count, delay](std::uint8_t sent) mutable {
    return count-- > 0 ? std::vector<Answer>{{sent, false, delay}} : std::vector<Answer>{};
  };
}

// A converter pulled out while the echoes of a block come: the rest never
// will. The port has stopped answering, so the next reset costs the link's
// limit alone, as after a block that got nothing.
TEST_F(StreamMasterTest, APortThatDiesWithinABlockCostsTheLinksLimitsAfterIt) {
  fake.respond = DiesAfter(12, milliseconds(0));
  std::array<std::uint8_t, 3> block = {0xCC, 0xA5, 0x00};
  TouchBlock(block);
  EXPECT_EQ(block, (std::array<std::uint8_t, 3>{0xFF, 0xFF, 0xFF}));
  EXPECT_NEAR(Took([] { EXPECT_EQ(TouchReset(), ShortCircuit); }), 2 * kTickMs + kResetWireMs,
              kToleranceMs);
}

// The same while late echoes are settled: some come, then nothing. The
// reset that settled them gave up, so the one after it allows for no
// latency either.
TEST_F(StreamMasterTest, APortThatDiesWhileLateEchoesAreSettledCostsTheLinksLimitsAfterIt) {
  GiveUpOnAReset();
  fake.respond = DiesAfter(12, milliseconds(200));
  std::array<std::uint8_t, 3> block = {0xCC, 0xA5, 0x00};
  TouchBlock(block);
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_NEAR(Took([] { EXPECT_EQ(TouchReset(), ShortCircuit); }), 2 * kTickMs + kResetWireMs,
              kToleranceMs);
}

// The port answers again after it gave up, but behind a converter's timer:
// the echoes of a transfer come after its limit, which allowed for no
// latency. They are owed, read and dropped before the next transfer, whose
// echoes would otherwise be taken from them; and since the port answers
// again, that transfer allows for the latency once more.
TEST_F(StreamMasterTest, LateEchoesAreOwedAndNeverTakenForTheNextOnes) {
  GiveUpOnAReset();
  fake.respond = HeldFor(milliseconds(200));
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  fake.respond = HeldFor(milliseconds(255));
  fake.calls.clear();
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
  EXPECT_EQ(fake.calls, (Calls{"read 8", "discard", SlotWrite({0xA5}), "read 8"}));
}

// A byte of an earlier exchange comes ahead of the echoes: 0xFF is no echo
// of a 0 slot. The block reads 0xFF, and the echo pushed out behind it is
// owed, so the next block has its own.
TEST_F(StreamMasterTest, AByteThatIsNoEchoOfItsSlotMakesTheBlockShort) {
  fake.Receive({{0xFF, false, milliseconds(1)}});
  const ExchangeTally before = ExchangesSoFar();
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  EXPECT_EQ(ExchangesSince(before).unanswered, 1u);
  fake.calls.clear();
  EXPECT_EQ(TouchTransfer(0x00), 0x00);
  EXPECT_EQ(fake.calls.front(), "read 1");
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
}

// The owed echo comes just as the reset's limit runs out: nothing may be
// sent then, since its answer could not come back in time.
TEST_F(StreamMasterTest, NothingIsSentOnceSettlingHasUsedUpTheLimit) {
  fake.Receive({{0xFF, false, milliseconds(1)}});
  int slot = 0;
  fake.respond = [&slot](std::uint8_t sent) {
    return std::vector<Answer>{{sent, false, milliseconds(0), ++slot == 8}};
  };
  EXPECT_EQ(TouchTransfer(0x00), 0xFF);
  fake.calls.clear();
  EXPECT_EQ(TouchReset(), ShortCircuit);
  EXPECT_EQ(fake.calls, Calls{"read 1"});
  fake.respond = Unchanged;
  EXPECT_EQ(TouchReset(), NoPresence);
}

TEST_F(StreamMasterTest, APortOpenedAfreshOwesNothingAndAllowsForLatencyAgain) {
  GiveUpOnAReset();
  fake.Fail(2);
  SelectComTwo();
  fake.respond = HeldFor(milliseconds(255));
  EXPECT_EQ(TouchTransfer(0xA5), 0xA5);
  EXPECT_EQ(fake.calls, (Calls{"discard", SlotWrite({0xA5}), "read 8"}));
}

}  // namespace
