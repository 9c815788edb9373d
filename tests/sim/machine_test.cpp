// The BIOS side of the simulated PC: the COM port table and the timer tick
// count derived from virtual time.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

// Numbers 0 and 5 lie outside COM1 to COM4 and read as base 0, just like a port that is absent.
// ComPort is stricter: asking for the missing COM3 throws.
TEST(MachineTest, StandardPcListsComOneAndTwoOnly) {
  const std::unique_ptr<Machine> pc = MakeStandardPc();
  const std::array<std::uint16_t, 6> expected{0, 0x3F8, 0x2F8, 0, 0, 0};
  for (std::size_t number = 0; number < expected.size(); ++number) {
    EXPECT_EQ(pc->ReadComPortBase(static_cast<std::uint8_t>(number)), expected[number])
        << "COM" << number;
  }
  EXPECT_EQ(pc->ComPort(1).bus().DeviceCount(), 0u);
  EXPECT_EQ(pc->ComPort(2).bus().DeviceCount(), 1u);
  EXPECT_THROW(pc->ComPort(3), std::out_of_range);
}

// Each byte equals its own address, so a test reading from 0x10 can expect 0x10, 0x11 and so on.
TEST(MachineTest, StandardDeviceMemoryHoldsItsAddresses) {
  const std::unique_ptr<Machine> pc = MakeStandardPc();
  const auto& memory = pc->ComPort(2).bus().Device(0).Memory();
  for (std::size_t address = 0; address < memory.size(); ++address) {
    ASSERT_EQ(memory[address], address);
  }
}

TEST(MachineTest, HidingAPortChangesOnlyTheBiosWord) {
  const std::unique_ptr<Machine> pc = MakeStandardPc();
  pc->SetComPortBase(2, 0);
  EXPECT_EQ(pc->ReadComPortBase(2), 0);
  // Offset 3 is the line control register. 0x1B leaves its top bit, DLAB, clear, so the divisor
  // latches stay out of the way. The access goes by I/O base and does not consult the BIOS table.
  pc->WriteUartRegister(0x2F8, 3, 0x1B);
  EXPECT_EQ(pc->ReadUartRegister(0x2F8, 3), 0x1B) << "the UART still answers";
  pc->SetComPortBase(2, 0x2F8);
  EXPECT_EQ(pc->ReadComPortBase(2), 0x2F8);
}

TEST(MachineTest, PortsAreAddedOnlyForComOneToFourAndOncePerBase) {
  Machine machine;
  machine.AddComPort(3, 0x3E8);
  EXPECT_EQ(machine.ReadComPortBase(3), 0x3E8);
  // 0x2E8 is still free, so the port number alone causes these two failures; the last case has a
  // valid number and a base already taken.
  EXPECT_THROW(machine.AddComPort(0, 0x2E8), std::invalid_argument);
  EXPECT_THROW(machine.AddComPort(5, 0x2E8), std::invalid_argument);
  EXPECT_THROW(machine.AddComPort(4, 0x3E8), std::invalid_argument);
}

// One tick is 65536 cycles of the 1 193 182 Hz timer: 54 925.4 µs. A day
// holds 1 573 042.4 of them; the count wraps at 1 573 040 (0x1800B0).
struct TickCase {
  Nanoseconds time;
  std::uint32_t startTick;
  std::uint32_t tick;
};

class TickCountTest : public ::testing::TestWithParam<TickCase> {};

// The expected count is the start tick plus the whole ticks elapsed, modulo 0x1800B0. No register
// is touched, so the time comes from AdvanceTime alone.
TEST_P(TickCountTest, FollowsVirtualTime) {
  Machine machine;
  machine.SetStartTick(GetParam().startTick);
  machine.AdvanceTime(GetParam().time);
  EXPECT_EQ(machine.ReadTickCount(), GetParam().tick);
}

INSTANTIATE_TEST_SUITE_P(Times, TickCountTest,
                         ::testing::Values(TickCase{0, 0, 0}, TickCase{54'925'000, 0, 0},
                                           TickCase{54'926'000, 0, 1}, TickCase{kSecond, 0, 18},
                                           TickCase{Nanoseconds{3600} * kSecond, 0, 65543},
                                           TickCase{Nanoseconds{24} * 3600 * kSecond, 0, 2},
                                           TickCase{0, 0x1800AF, 0x1800AF},
                                           TickCase{54'926'000, 0x1800AF, 0},
                                           TickCase{Nanoseconds{2} * 54'926'000, 0x1800AF, 1},
                                           TickCase{0, 0x1800B0, 0}));

TEST(MachineTest, RegisterAccessesMoveTheTickCount) {
  Machine machine;
  machine.AddComPort(1, 0x3F8);
  // Two ticks below the wrap, so three changes cross it.
  machine.SetStartTick(0x1800AE);
  std::uint32_t previous = machine.ReadTickCount();
  std::vector<std::uint32_t> seen{previous};
  // The loop ends because each register read costs virtual time; if reads were free, the tick
  // would never change.
  while (seen.size() < 4) {
    machine.ReadUartRegister(0x3F8, testing::kLsr);
    const std::uint32_t tick = machine.ReadTickCount();
    if (tick != previous) {
      seen.push_back(tick);
      previous = tick;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x1800AE, 0x1800AF, 0, 1}));
  // Three ticks take 164 776 200 ns. The tolerance of 1000 ns leaves room for the last read to
  // overshoot the tick boundary.
  EXPECT_NEAR(static_cast<double>(machine.Now()), 3 * 54'925'400.0, 1'000.0);
}

// The line status of every address a program may poll, the first read and
// the ones after it (which may be answered without asking the UART again).
struct LineStatusCase {
  const char* name;
  std::uint16_t portBase;  // 0: no UART anywhere
  std::uint16_t polledBase;
  std::uint8_t status;
};

class LineStatusTest : public ::testing::TestWithParam<LineStatusCase> {};

TEST_P(LineStatusTest, ReadsTheSameOnEveryPoll) {
  const LineStatusCase& c = GetParam();
  Machine machine;
  if (c.portBase != 0) {
    machine.AddComPort(1, c.portBase);
  }
  // Repeated polls guard against a remembered answer that differs from the first one.
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(machine.ReadUartRegister(c.polledBase, testing::kLsr), c.status) << poll;
  }
}

// Bits 5 and 6 of LSR, holding register and transmitter empty, with no received byte waiting.
constexpr std::uint8_t kIdleTransmitter = 0x60;

// 0xFFFB + 5 wraps in 16 bits to 0. The last two cases make sure that address 0 is treated like
// any other: it answers with a UART there and reads 0xFF without one.
INSTANTIATE_TEST_SUITE_P(
    Addresses, LineStatusTest,
    ::testing::Values(LineStatusCase{"Uart", 0x3F8, 0x3F8, kIdleTransmitter},
                      LineStatusCase{"NoUart", 0x3F8, 0x2F8, 0xFF},
                      // Base 0xFFFB puts LSR at I/O address 0.
                      LineStatusCase{"UartWhoseLsrIsAddressZero", 0xFFFB, 0xFFFB, kIdleTransmitter},
                      LineStatusCase{"AddressZeroWithoutUart", 0, 0xFFFB, 0xFF}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace sim
