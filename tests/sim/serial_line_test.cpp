// One frame at a time at any bit time, through the same transmitter, bus,
// devices and receiver as the UART model.
#include <gtest/gtest.h>

#include <vector>

#include "sim/machine.h"
#include "sim/serial_line.h"

namespace sim {
namespace {

// Bit times in whole nanoseconds, rounded: 1e9 / 115200 = 8680.6 gives 8681, and 1e9 / 9600 gives
// 104167.
constexpr Nanoseconds k115200 = 8'681;
constexpr Nanoseconds k10473 = 95'484;
constexpr Nanoseconds k9600 = 104'167;

struct ExchangeCase {
  const char* name;
  Nanoseconds bitTime;
  void (*stage)(Bus&);
  std::size_t received;
  bool firstIsSent;  // the first byte received equals the byte sent
  bool firstFramingOrBreak;
};

void NoDevice(Bus&) {}
void OneDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode);
}
void AlarmDevice(Bus& bus) {
  bus.AddDevice(kStandardRomCode).SetAlarm(true);
}
// A device is on the bus here too, so the zero bytes expected come from the missing adapter; an
// empty bus still returns the sent byte.
void NoAdapter(Bus& bus) {
  OneDevice(bus);
  bus.SetAdapterPresent(false);
}

class ResetFrameTest : public ::testing::TestWithParam<ExchangeCase> {};

// 0xF0 goes out low bits first, so the start bit and four 0 bits hold the line low for five bit
// times: 477 µs at 95484 ns, long enough for a reset, but 43 µs at 8681 ns, where the byte is
// expected back unchanged.
TEST_P(ResetFrameTest, ZeroOneOrTwoBytesBack) {
  const ExchangeCase& c = GetParam();
  SerialLine line;
  c.stage(line.bus());
  const Nanoseconds start = line.Now();
  const std::vector<ReceivedByte> received = line.Exchange(0xF0, c.bitTime);
  ASSERT_EQ(received.size(), c.received);
  if (!received.empty()) {
    EXPECT_EQ(received[0].data == 0xF0, c.firstIsSent) << int{received[0].data};
    EXPECT_EQ(received[0].framingError || received[0].breakSeen, c.firstFramingOrBreak);
  }
  // A lower bound that also holds when nothing comes back: start bit and eight data bits, without
  // the stop bit.
  EXPECT_GE(line.Now() - start, 9 * c.bitTime) << "time has moved on by the frame";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ResetFrameTest,
    ::testing::Values(ExchangeCase{"IdleAt10473", k10473, NoDevice, 1, true, false},
                      ExchangeCase{"DeviceAt10473", k10473, OneDevice, 1, false, false},
                      ExchangeCase{"DeviceAt9600", k9600, OneDevice, 1, false, false},
                      ExchangeCase{"SlotAt115200", k115200, OneDevice, 1, true, false},
                      ExchangeCase{"AlarmAt10473", k10473, AlarmDevice, 2, false, true},
                      ExchangeCase{"AlarmAt9600", k9600, AlarmDevice, 2, false, true},
                      ExchangeCase{"NoAdapter", k10473, NoAdapter, 0, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

std::uint8_t TouchByte(SerialLine& line, std::uint8_t value) {
  std::uint8_t result = 0;
  for (int bit = 0; bit < 8; ++bit) {
    // One frame carries one bit: 0xFF is low for the start bit only, 0x00 for nine bit times.
    const std::vector<ReceivedByte> echo =
        line.Exchange(((value >> bit) & 1) != 0 ? 0xFF : 0x00, k115200);
    EXPECT_EQ(echo.size(), 1u);
    // Bit 0 of the echo is the first one after the start bit. Entering at bit 7 and moving down,
    // the first slot's bit ends at bit 0 after eight rounds.
    result = static_cast<std::uint8_t>((result >> 1) | ((echo.at(0).data & 1) << 7));
  }
  return result;
}

TEST(SerialLineTest, DeviceStateCarriesOverFromFrameToFrame) {
  SerialLine line;
  line.bus().AddDevice(kStandardRomCode);
  line.bus().RecordTransactions();
  line.Exchange(0xF0, k10473);
  TouchByte(line, 0x33);
  RomCode rom{};
  for (std::uint8_t& byte : rom) {
    byte = TouchByte(line, 0xFF);
  }
  EXPECT_EQ(rom, kStandardRomCode);
  // The command byte 0x33 and the eight bytes of the code.
  EXPECT_EQ(line.bus().Transactions().back().bytes.size(), 9u);
}

TEST(SerialLineTest, ShortGivesOneBreakThenNothing) {
  SerialLine line;
  line.bus().AddDevice(kStandardRomCode);
  line.bus().SetShorted(true);
  line.Idle(kMillisecond);
  const std::vector<ReceivedByte> first = line.Exchange(0xF0, k10473);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (ReceivedByte{0x00, true, true}));
  // The line never rises again, so there is no new falling edge for the receiver to take as a
  // start bit.
  EXPECT_TRUE(line.Exchange(0xF0, k10473).empty());
  EXPECT_TRUE(line.Exchange(0xFF, k115200).empty());
}

TEST(SerialLineTest, IdleTimeLetsTheLineRest) {
  SerialLine line;
  line.Exchange(0x55, k115200);
  const Nanoseconds before = line.Now();
  line.Idle(kMillisecond);
  EXPECT_EQ(line.Now(), before + kMillisecond);
}

}  // namespace
}  // namespace sim
