// The active adapter's chip over its serial line: the byte rules a host
// relies on, the one-byte buffer, the chip's timing, and a ROM search
// through the search accelerator, on the same bus and devices as the
// passive adapter.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/active_line.h"
#include "sim/device_functions.h"
#include "sim/machine.h"
#include "tests/sim/accelerated_search.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One bit at each serial rate, to the nearest nanosecond.
constexpr Nanoseconds k9600 = 104'167;
constexpr Nanoseconds k19200 = 52'083;
constexpr Nanoseconds k115200 = 8'681;
constexpr Nanoseconds kFrame9600 = 10 * k9600;

constexpr std::uint8_t kTiming = 0xC1;  // also the regular reset command
constexpr std::uint8_t kReset = 0xC1;
constexpr std::uint8_t kDataMode = 0xE1;
constexpr std::uint8_t kCommandMode = 0xE3;
constexpr std::uint8_t kTo115200 = 0x77;
constexpr RomCode kSecondRom{0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

void NoDevice(Bus&) {}
void OneDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode);
}
void AlarmDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode).SetAlarm(true);
}
void Shorted(Bus& bus) {
  OneDevice(bus);
  bus.SetShorted(true);
}
void TwoDevices(Bus& bus) {
  OneDevice(bus);
  bus.AddDevice(kSecondRom);
}

// Bytes written together at one rate; the replies are collected once the
// chip has done what it can with them.
struct Write {
  Bytes bytes;
  Nanoseconds bitTime = k9600;
  bool powerUpFirst = false;
};

Bytes Play(ActiveLine& line, const std::vector<Write>& writes) {
  Bytes replies;
  for (const Write& write : writes) {
    if (write.powerUpFirst) {
      line.PowerUp();
    }
    for (const std::uint8_t byte : write.bytes) {
      line.Send(byte, write.bitTime);
    }
    for (const ChipReply& reply : line.Settle()) {
      replies.push_back(reply.data);
    }
  }
  return replies;
}

struct RuleCase {
  const char* name;
  void (*stage)(Bus&);
  std::vector<Write> writes;
  Bytes replies;
};

void PrintTo(const RuleCase& rule, std::ostream* out) {
  *out << rule.name;
}

class ChipRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ChipRuleTest, RepliesAsTheProtocolSays) {
  ActiveLine line;
  GetParam().stage(line.bus());
  EXPECT_EQ(Play(line, GetParam().writes), GetParam().replies);
}

Bytes ReadRomTransaction() {
  Bytes bytes{kReset, kDataMode, 0x33};
  bytes.insert(bytes.end(), 8, 0xFF);
  bytes.push_back(kCommandMode);
  return bytes;
}

Bytes ReadRomReplies() {
  Bytes replies{0xCD, 0x33};
  replies.insert(replies.end(), kStandardRomCode.begin(), kStandardRomCode.end());
  return replies;
}

INSTANTIATE_TEST_SUITE_P(Rules, ChipRuleTest,
                         ::testing::Values(RuleCase{"TheTimingByteGetsNoReply",
                                                    OneDevice,
                                                    {{{kTiming}}},
                                                    {}},
                                           RuleCase{"ResetWithPresence",
                                                    OneDevice,
                                                    {{{kTiming, kReset}}},
                                                    {0xCD}},
                                           RuleCase{"ResetWithNoDevice",
                                                    NoDevice,
                                                    {{{kTiming, kReset}}},
                                                    {0xCF}},
                                           RuleCase{"ResetWithAlarm",
                                                    AlarmDevice,
                                                    {{{kTiming, kReset}}},
                                                    {0xCE}},
                                           RuleCase{"ResetOnAShortedBus",
                                                    Shorted,
                                                    {{{kTiming, kReset}}},
                                                    {0xCC}},
                                           RuleCase{"ResetAtFlexibleSpeed",
                                                    OneDevice,
                                                    {{{kTiming, 0xC5}}},
                                                    {0xCD}},
                                           RuleCase{"ReadRomInOneWrite",
                                                    OneDevice,
                                                    {{[] {
                                                      Bytes bytes{kTiming};
                                                      const Bytes transaction =
                                                          ReadRomTransaction();
                                                      bytes.insert(bytes.end(), transaction.begin(),
                                                                   transaction.end());
                                                      return bytes;
                                                    }()}},
                                                    ReadRomReplies()},
                                           RuleCase{"ReadRomAfterAnAlarm",
                                                    AlarmDevice,
                                                    {{{kTiming}}, {ReadRomTransaction()}},
                                                    [] {
                                                      Bytes replies = ReadRomReplies();
                                                      replies[0] = 0xCE;
                                                      return replies;
                                                    }()},
                                           // The presence pulse after an alarm outlasts the reset's
                                           // watch; the slot waits for the line to rise.
                                           RuleCase{"ASlotRightAfterAnAlarmFindsTheLineFree",
                                                    AlarmDevice,
                                                    {{{kTiming, kReset, 0x91}}},
                                                    {0xCE, 0x93}},
                                           // An overdrive reset is too short for a device of
                                           // regular speed.
                                           RuleCase{"ResetAtOverdriveSpeed",
                                                    OneDevice,
                                                    {{{kTiming, 0xC9}}},
                                                    {0xCF}},
                                           RuleCase{"ADataByteE3IsSentTwice",
                                                    NoDevice,
                                                    {{{kTiming, kDataMode, 0xE3, 0xE3, kCommandMode,
                                                       kReset}}},
                                                    {0xE3, 0xCF}},
                                           RuleCase{"ACommandModeE3IsAPulse",
                                                    NoDevice,
                                                    {{{kTiming, 0xE3}}},
                                                    {0xE0}},
                                           RuleCase{"APulseRepliesWithBitsOneAndZeroCleared",
                                                    NoDevice,
                                                    {{{kTiming, 0xED}}},
                                                    {0xEC}},
                                           // Strong pull-up endless (0x3F), then a pulse: its reply
                                           // waits for the end of pulse.
                                           RuleCase{"AnEndlessPulseEndsWithAnEndOfPulse",
                                                    NoDevice,
                                                    {{{kTiming, 0x3F, 0xED}}, {{0xF1}}},
                                                    {0x3E, 0xEC}},
                                           RuleCase{"SingleBitsOnAnIdleBus",
                                                    NoDevice,
                                                    {{{kTiming, 0x91, 0x81, 0x95}}},
                                                    {0x93, 0x80, 0x97}},
                                           RuleCase{"ASingleBitOnAShortedBus",
                                                    Shorted,
                                                    {{{kTiming, 0x91}}},
                                                    {0x90}},
                                           RuleCase{"ByteWithoutCommandBitGetsNoReply",
                                                    OneDevice,
                                                    {{{kTiming, 0xC0, 0x44, kReset}}},
                                                    {0xCD}},
                                           RuleCase{"TheAcceleratorIsSwitchedWithoutAReply",
                                                    OneDevice,
                                                    {{{kTiming, 0xB1, 0xA1, kReset}}},
                                                    {0xCD}},
                                           RuleCase{"ParametersAtTheirDefaults",
                                                    NoDevice,
                                                    {{{kTiming, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D,
                                                       0x0F}}},
                                                    {0x00, 0x08, 0x08, 0x00, 0x00, 0x08, 0x00}},
                                           RuleCase{
                                               "ParametersReadBackAsWritten",
                                               NoDevice,
                                               {{{kTiming, 0x13, 0x25, 0x37, 0x49, 0x5B, 0x6D, 0x79,
                                                  0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F}}},
                                               {0x12, 0x24, 0x36, 0x48, 0x5A, 0x6C, 0x78, 0x02,
                                                0x04, 0x06, 0x08, 0x0A, 0x0C, 0x08}},
                                           RuleCase{
                                               "TheChipCheckOfAHost",
                                               NoDevice,
                                               {{{kTiming, 0x45, 0x09}}},
                                               {0x44, 0x04}},
                                           // The byte at 19200 bit/s is lost; the next one is taken
                                           // as the timing byte, and the parameter is back at its
                                           // default.
                                           RuleCase{
                                               "AByteAtAnotherRateIsAMasterReset",
                                               OneDevice,
                                               {{{kTiming, 0x45}},
                                                {{kReset}, k19200},
                                                {{kTiming, 0x09, kReset}}},
                                               {0x44, 0x00, 0xCD}},
                                           RuleCase{
                                               "ABitRateChange",
                                               OneDevice,
                                               {{{kTiming, kTo115200}},
                                                {{kReset}, k115200},
                                                {{kReset}},  // at 9600 again: a master reset
                                                {{kTiming, kReset}}},
                                               {0x76, 0xCD, 0xCD}},
                                           // At 115 200 bit/s the second data byte is held while
                                           // the first is on the bus, and the third is lost.
                                           RuleCase{"AThirdByteDuringABytesBusWorkIsLost",
                                                    NoDevice,
                                                    {{{kTiming, kTo115200}},
                                                     {{kDataMode, 0x11, 0x22, 0x33}, k115200},
                                                     {{kCommandMode, kReset}, k115200}},
                                                    {0x76, 0x11, 0x22, 0xCF}},
                                           RuleCase{"AtTheDefaultRateAStreamLosesNothing",
                                                    NoDevice,
                                                    {{[] {
                                                      Bytes bytes{kTiming, kReset, kDataMode};
                                                      bytes.insert(bytes.end(), 24, 0x5A);
                                                      return bytes;
                                                    }()}},
                                                    [] {
                                                      Bytes replies{0xCF};
                                                      replies.insert(replies.end(), 24, 0x5A);
                                                      return replies;
                                                    }()},
                                           RuleCase{"PowerUpWaitsForTheTimingByteAgain",
                                                    OneDevice,
                                                    {{{kTiming, kReset, 0x45}},
                                                     {{kTiming, kReset, 0x09}, k9600, true}},
                                                    {0xCD, 0x44, 0xCD, 0x00}}),
                         [](const ::testing::TestParamInfo<RuleCase>& rule) {
                           return std::string(rule.param.name);
                         });

TEST(ChipTest, NoChipGivesNoReplyAndLeavesTheBusAlone) {
  ActiveLine line;
  OneDevice(line.bus());
  line.bus().RecordTransactions();
  line.SetChipPresent(false);
  EXPECT_EQ(Play(line, {{{kTiming, kReset, kDataMode, 0x33}}}), Bytes{});
  EXPECT_TRUE(line.bus().Transactions().empty());
}

// What a logic analyser on the bus decodes of the chip's pulses: the reset
// with its presence, and a data byte 0xE3 once.
TEST(ChipTest, DrivesTheBusThatTheDecoderReads) {
  ActiveLine line;
  OneDevice(line.bus());
  line.bus().RecordTransactions();
  Play(line, {{{kTiming, kReset, kDataMode, 0xCC, 0xE3, 0xE3, kCommandMode, kReset}}});
  const std::vector<Transaction>& transactions = line.bus().Transactions();
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_TRUE(transactions[0].reset);
  EXPECT_TRUE(transactions[0].presence);
  ASSERT_EQ(transactions[0].bytes.size(), 2u);
  EXPECT_EQ(transactions[0].bytes[0].sent, 0xCC);
  EXPECT_EQ(transactions[0].bytes[1].sent, 0xE3);
}

// A reply leaves when its byte's bus work ends and takes one frame at the
// chip's rate back. Every byte here is written at 9600 bit/s, one frame
// after the other; the reply checked is the last one.
struct TimingCase {
  const char* name;
  void (*stage)(Bus&);
  Bytes bytes;
  Nanoseconds lastReplyAt;
};

void PrintTo(const TimingCase& timing, std::ostream* out) {
  *out << timing.name;
}

class ChipTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(ChipTimingTest, TheLastReplyComesWhenTheChipsTimingSays) {
  ActiveLine line;
  GetParam().stage(line.bus());
  for (const std::uint8_t byte : GetParam().bytes) {
    line.Send(byte, k9600);
  }
  const std::vector<ChipReply> replies = line.Settle();
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().at, GetParam().lastReplyAt);
}

constexpr Nanoseconds Microseconds(Nanoseconds count) {
  return count * kMicrosecond;
}

INSTANTIATE_TEST_SUITE_P(
    Timings, ChipTimingTest,
    ::testing::Values(TimingCase{"AReset",
                                 OneDevice,
                                 {kTiming, kReset},
                                 2 * kFrame9600 + Microseconds(512 + 584) + kFrame9600},
                      TimingCase{"ARegularDataByteIsEightSlots",
                                 NoDevice,
                                 {kTiming, kDataMode, 0x00},
                                 3 * kFrame9600 + 8 * Microseconds(60) + kFrame9600},
                      TimingCase{"ASearchByteIsTwelveSlots",
                                 NoDevice,
                                 {kTiming, 0xB1, kDataMode, 0x00},
                                 4 * kFrame9600 + 12 * Microseconds(60) + kFrame9600},
                      // The long-line parameters: slew rate 1.37 V/us, a write-1 low time of
                      // 10 us and a sample offset of 8 us make a read slot 10 + 8 + 49 us.
                      // The data-mode byte comes during the reset and is held until it ends.
                      TimingCase{"FlexibleSlotsFollowTheParameters",
                                 OneDevice,
                                 {kTiming, 0x17, 0x45, 0x5B, 0xC5, kDataMode, 0xFF},
                                 7 * kFrame9600 + 8 * Microseconds(10 + 8 + 49) + kFrame9600},
                      TimingCase{"AProgrammingPulseAtItsDefault",
                                 NoDevice,
                                 {kTiming, 0xE3},
                                 2 * kFrame9600 + Microseconds(512) + kFrame9600},
                      TimingCase{"TheReplyToARateChangeComesAtTheNewRate",
                                 NoDevice,
                                 {kTiming, kTo115200},
                                 2 * kFrame9600 + 10 * k115200}),
    [](const ::testing::TestParamInfo<TimingCase>& timing) {
      return std::string(timing.param.name);
    });

// The chip behind its serial line, for the search: one write at 9600 bit/s.
class LineHost {
 public:
  explicit LineHost(ActiveLine& line) : line_(line) { line_.Send(kTiming, k9600); }

  Bytes Transact(const Bytes& bytes, std::size_t) { return Play(line_, {{bytes}}); }

 private:
  ActiveLine& line_;
};

struct SearchCase {
  const char* name;
  void (*stage)(Bus&);
  std::vector<RomCode> found;
};

void PrintTo(const SearchCase& search, std::ostream* out) {
  *out << search.name;
}

class AcceleratedSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(AcceleratedSearchTest, FindsEveryDeviceOnTheBus) {
  ActiveLine line;
  GetParam().stage(line.bus());
  LineHost host(line);
  EXPECT_EQ(testing::AcceleratedSearchBus(host), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, AcceleratedSearchTest,
    ::testing::Values(SearchCase{"OneDevice", OneDevice, {kStandardRomCode}},
                      SearchCase{"TwoDevices", TwoDevices, {kStandardRomCode, kSecondRom}},
                      SearchCase{"NoDevice", NoDevice, {}}, SearchCase{"Shorted", Shorted, {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace sim
