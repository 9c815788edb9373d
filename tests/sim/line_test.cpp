// The line as a model, not a table of bytes: what comes back depends on the
// low and high times on the bus and on where the receiver samples them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

using testing::Echo;
using testing::RegisterProgram;

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint8_t kFramingOrBreak = lsr::kFramingError | lsr::kBreak;
constexpr RomCode kOtherRom{0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3D};

class LineTest : public ::testing::Test {
 protected:
  LineTest() { bus().RecordTransactions(); }
  Bus& bus() { return port_.bus(); }

  Machine machine_;
  Port& port_ = machine_.AddComPort(1, kBase);
  RegisterProgram program_{machine_, kBase};
};

// The reset byte 0xF0 at divisor 11 on buses staged in different ways.
struct ResetCase {
  const char* name;
  void (*stage)(Bus&);
  std::uint8_t modemControl;
  std::size_t echoes;  // bytes received within the time limit
  bool firstIsResetByte;
  bool firstFramingOrBreak;
  bool presence;  // as decoded from the line
};

void NoDevice(Bus&) {}
void OneDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode);
}
void TwoDevices(Bus& bus) {
  bus.AddDevice(kStandardRomCode);
  bus.AddDevice(kOtherRom);
}
void AlarmDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode).SetAlarm(true);
}
void DeviceWithoutAdapter(Bus& bus) {
  bus.AddDevice(kStandardRomCode);
  bus.SetAdapterPresent(false);
}

class ResetEchoTest : public LineTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetEchoTest, EchoFollowsTheLine) {
  const ResetCase& c = GetParam();
  c.stage(bus());
  program_.SetUp(1, c.modemControl);
  const std::vector<Echo> echoes = program_.Reset();

  ASSERT_EQ(echoes.size(), c.echoes);
  if (!echoes.empty()) {
    EXPECT_EQ(echoes[0].data == 0xF0, c.firstIsResetByte) << int{echoes[0].data};
    EXPECT_EQ((echoes[0].status & kFramingOrBreak) != 0, c.firstFramingOrBreak);
  }
  ASSERT_EQ(bus().Transactions().size(), 1u);
  EXPECT_TRUE(bus().Transactions()[0].reset);
  EXPECT_EQ(bus().Transactions()[0].presence, c.presence);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, ResetEchoTest,
    ::testing::Values(ResetCase{"IdleBus", NoDevice, testing::kDtrRts, 1, true, false, false},
                      ResetCase{"OneDevice", OneDevice, testing::kDtrRts, 1, false, false, true},
                      ResetCase{"TwoDevices", TwoDevices, testing::kDtrRts, 1, false, false, true},
                      ResetCase{"Alarm", AlarmDevice, testing::kDtrRts, 2, false, true, true},
                      ResetCase{"NoAdapter", DeviceWithoutAdapter, testing::kDtrRts, 0, false,
                                false, false},
                      ResetCase{"DtrOnly", OneDevice, 0x01, 0, false, false, false},
                      ResetCase{"RtsOnly", OneDevice, 0x02, 0, false, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(LineTest, AlarmHoldsTheLineLowPastTheStopBit) {
  AlarmDevice(bus());
  program_.SetUp(1);
  const std::vector<Echo> echoes = program_.Reset();
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(echoes[0].data, 0x00);
  EXPECT_EQ(echoes[0].status & kFramingOrBreak, kFramingOrBreak);
  EXPECT_EQ(echoes[1].status & kFramingOrBreak, 0);
  EXPECT_TRUE(bus().Transactions()[0].alarm);
}

TEST_F(LineTest, ShortedBusGivesOneBreakThenNothing) {
  OneDevice(bus());
  program_.SetUp(1);
  bus().SetShorted(true);
  const std::optional<Echo> first = program_.Receive(machine_.ReadTickCount());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->data, 0x00);
  EXPECT_NE(first->status & lsr::kBreak, 0);

  EXPECT_TRUE(program_.Reset().empty());
  EXPECT_EQ(program_.Send(0xFF), std::nullopt);
  EXPECT_FALSE(bus().Transactions()[0].presence);
}

TEST_F(LineTest, IdleBusEchoesWhatIsSentAtAnyRate) {
  for (const std::uint16_t divisor : std::initializer_list<std::uint16_t>{1, 3, 11, 12}) {
    program_.SetUp(divisor);
    for (const std::uint8_t byte :
         std::initializer_list<std::uint8_t>{0x00, 0x5A, 0xA5, 0xF0, 0xFF}) {
      const std::optional<Echo> echo = program_.Send(byte);
      ASSERT_TRUE(echo.has_value());
      EXPECT_EQ(echo->data, byte) << "divisor " << divisor;
      EXPECT_EQ(echo->status & kFramingOrBreak, 0);
    }
  }
}

// A device that sends a 0 holds the line until 30 µs after the master's edge;
// the receiver reads each data bit at its centre, (1.5 + n) bit times after
// the edge, so the bits sampled before 30 µs come back as 0.
struct HoldCase {
  std::uint16_t divisor;
  std::uint8_t echo;
};

class ReadZeroEchoTest : public LineTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(ReadZeroEchoTest, LowWhereTheReceiverSamplesInsideTheHold) {
  bus().AddDevice(kStandardRomCode).Memory()[0] = 0x00;
  program_.SetUp(1);
  program_.Reset();
  program_.TouchAll({0xCC, 0xF0, 0x00, 0x00});
  program_.SetDivisor(GetParam().divisor);
  const std::optional<Echo> echo = program_.Send(0xFF);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->data, GetParam().echo);
}

// Divisor 1: centres at 13.0, 21.7, 30.4 µs; divisor 2: 26.0, 43.4 µs;
// divisor 3: 39.1 µs, already past the hold.
INSTANTIATE_TEST_SUITE_P(Divisors, ReadZeroEchoTest,
                         ::testing::Values(HoldCase{1, 0xFC}, HoldCase{2, 0xFE},
                                           HoldCase{3, 0xFF}));

// Eight slots of the same slot byte as the data of a Write Scratchpad: the
// scratchpad shows which bit the device took from a low time that long.
struct SlotCase {
  std::uint8_t slotByte;
  std::uint8_t bitRead;  // 0 or 1
};

class SlotWidthTest : public LineTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotWidthTest, DeviceSamplesThirtyMicrosecondsAfterTheEdge) {
  MemoryDevice& device = bus().AddDevice(kStandardRomCode);
  program_.SetUp(1);
  program_.Reset();
  program_.TouchAll({0xCC, 0x0F, 0x00, 0x00});
  for (int slot = 0; slot < 8; ++slot) {
    ASSERT_TRUE(program_.Send(GetParam().slotByte).has_value());
  }
  EXPECT_EQ(device.Scratchpad()[0], GetParam().bitRead != 0 ? 0xFF : 0x00);
  EXPECT_EQ(device.EndingStatus(), 0x00) << "a whole byte, and no reset in between";
  EXPECT_EQ(bus().Transactions().size(), 1u);
}

// Low for start bit plus leading zero bits: 8.7 µs a bit at divisor 1.
INSTANTIATE_TEST_SUITE_P(LowTimes, SlotWidthTest,
                         ::testing::Values(SlotCase{0xFF, 1},    // 8.7 µs
                                           SlotCase{0xFC, 1},    // 26.0 µs
                                           SlotCase{0xF8, 0},    // 34.7 µs
                                           SlotCase{0xF0, 0},    // 43.4 µs, no reset
                                           SlotCase{0x80, 0},    // 69.4 µs
                                           SlotCase{0x00, 0}));  // 78.1 µs

TEST_F(LineTest, ReadSlotGivesTheDevicesBitInBitZero) {
  bus().AddDevice(kStandardRomCode).Memory()[0] = 0xA5;
  program_.SetUp(1);
  program_.Reset();
  program_.TouchAll({0xCC, 0xF0, 0x00, 0x00});
  for (int bit = 0; bit < 8; ++bit) {
    const std::optional<Echo> echo = program_.Send(0xFF);
    ASSERT_TRUE(echo.has_value());
    const bool one = ((0xA5 >> bit) & 1) != 0;
    EXPECT_EQ(echo->data & 1, one ? 1 : 0) << "bit " << bit;
    EXPECT_EQ(echo->data == 0xFF, one);
  }
}

TEST_F(LineTest, LineReadsLowWithoutTheAdaptersSupply) {
  program_.SetUp(1, 0x00);
  EXPECT_FALSE(bus().LineHigh());
  program_.Write(testing::kMcr, testing::kDtrRts);
  EXPECT_TRUE(bus().LineHigh());
  program_.Write(testing::kMcr, 0x01);
  EXPECT_FALSE(bus().LineHigh());
}

}  // namespace
}  // namespace sim
