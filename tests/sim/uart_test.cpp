// The 8250 register model: divisor latch, line status and its side effects,
// transmitter timing and the one-byte receive buffer.
#include <gtest/gtest.h>

#include <array>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

using testing::kLcr;
using testing::kLsr;
using testing::kRbr;
using testing::RegisterProgram;

constexpr std::uint16_t kBase = 0x3F8;
// THRE says the holding register is empty; TEMT needs the shift register empty as well.
constexpr std::uint8_t kThre = lsr::kHoldingEmpty;
constexpr std::uint8_t kTemt = lsr::kTransmitterEmpty;

class UartTest : public ::testing::Test {
 protected:
  // Polls LSR until (LSR & mask) == want; the value of that read.
  std::uint8_t PollUntil(std::uint8_t mask, std::uint8_t want) {
    // Each read moves the clock on by 1 µs, so polling itself lets the frame proceed. There is no
    // limit: wait only for a state that will come. The value is returned because an LSR read
    // clears the error bits, and a second read would miss them.
    for (;;) {
      const std::uint8_t status = program_.Read(kLsr);
      if ((status & mask) == want) {
        return status;
      }
    }
  }

  Machine machine_;
  Port& port_ = machine_.AddComPort(1, kBase);
  RegisterProgram program_{machine_, kBase};
};

TEST_F(UartTest, DlabSwitchesOffsetsZeroAndOneToTheDivisorLatch) {
  // 0x83 is the line setting 0x03 with DLAB (0x80) on. The two halves make 0x12 * 256 + 0x34 =
  // 0x1234, and the 0x05 written with DLAB off must leave them alone.
  program_.Write(kLcr, 0x83);
  program_.Write(0, 0x34);
  program_.Write(1, 0x12);
  program_.Write(kLcr, 0x03);
  program_.Write(1, 0x05);
  EXPECT_EQ(port_.uart().Divisor(), 0x1234);
  EXPECT_EQ(program_.Read(1), 0x05);
  EXPECT_TRUE(port_.uart().PeekLineStatus() & kTemt) << "DLL write sent nothing";
  program_.Write(kLcr, 0x83);
  EXPECT_EQ(program_.Read(0), 0x34);
  EXPECT_EQ(program_.Read(1), 0x12);
}

TEST_F(UartTest, OffsetsTwoSixAndSevenDoNothing) {
  constexpr std::array<std::uint8_t, 3> kIdle{2, 6, 7};
  program_.SetUp(1);
  for (const std::uint8_t offset : kIdle) {
    program_.Write(offset, 0xA5);
  }
  EXPECT_EQ(port_.uart().Divisor(), 1);
  EXPECT_EQ(port_.uart().LineControl(), 0x03);
  EXPECT_EQ(port_.uart().ModemControl(), 0x03);
  EXPECT_EQ(program_.Read(kLsr), kThre | kTemt) << "nothing sent";

  // 0x43 adds the break bit 0x40. At divisor 1 a frame takes 86.8 µs, so after 100 µs the break
  // has been received and there are status bits to lose.
  program_.Write(kLcr, 0x43);
  machine_.AdvanceTime(100 * kMicrosecond);
  // Peeked, since reading LSR through the port would clear the break bit that the loop must leave
  // standing.
  const std::uint8_t status = port_.uart().PeekLineStatus();
  ASSERT_EQ(status & (lsr::kDataReady | lsr::kBreak), lsr::kDataReady | lsr::kBreak);
  for (const std::uint8_t offset : kIdle) {
    program_.Read(offset);
  }
  EXPECT_EQ(port_.uart().PeekLineStatus(), status) << "reading them clears nothing";
}

TEST_F(UartTest, LsrPolledAgainSeesWhatArrivedInTheMeantime) {
  program_.SetUp(1);
  EXPECT_EQ(program_.Read(kLsr), kThre | kTemt);
  port_.bus().SetShorted(true);
  machine_.AdvanceTime(100 * kMicrosecond);
  // The first read reports the errors and clears them; data ready stays, as RBR has not been read.
  EXPECT_EQ(program_.Read(kLsr),
            kThre | kTemt | lsr::kDataReady | lsr::kBreak | lsr::kFramingError);
  EXPECT_EQ(program_.Read(kLsr), kThre | kTemt | lsr::kDataReady);
}

TEST_F(UartTest, EveryRegisterAccessTakesOneMicrosecond) {
  program_.Read(kLsr);
  program_.Write(7, 0);
  machine_.ReadUartRegister(0x100, 0);
  EXPECT_EQ(machine_.Now(), 3 * kMicrosecond);
  EXPECT_EQ(machine_.ReadUartRegister(0x100, 0), 0xFF) << "no UART there";
}

// A frame is start bit, 8 data bits and stop bit: 10 bit times of divisor/115200 s.
class FrameTimeTest : public UartTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(FrameTimeTest, TemtClearsForTenBitTimes) {
  const std::uint16_t divisor = GetParam();
  program_.SetUp(divisor);
  program_.Write(0, 0x55);
  const Nanoseconds start = machine_.Now();
  // The byte went straight to the shift register, so the holding register is already free.
  EXPECT_EQ(program_.Read(kLsr) & (kThre | kTemt), kThre);
  PollUntil(kTemt, kTemt);
  // Multiplied before dividing, to lose less than a nanosecond: 86805 for divisor 1, 8333333 for
  // 96.
  const Nanoseconds frame = Nanoseconds{10} * divisor * kSecond / 115200;
  // A poll can see the change up to one register access late.
  EXPECT_NEAR(static_cast<double>(machine_.Now() - start), static_cast<double>(frame),
              static_cast<double>(kRegisterAccessTime));
}

INSTANTIATE_TEST_SUITE_P(Divisors, FrameTimeTest, ::testing::Values(1, 2, 11, 12, 96));

TEST_F(UartTest, SecondByteWaitsInTheHoldingRegister) {
  constexpr double kFrame = 10 * kSecond / 115200.0;
  program_.SetUp(1);
  program_.Write(0, 0x11);
  const Nanoseconds start = machine_.Now();
  program_.Write(0, 0x22);
  EXPECT_EQ(program_.Read(kLsr) & (kThre | kTemt), 0);
  PollUntil(kThre, kThre);
  // The first frame's end, at 86.8 µs, frees the holding register; the second frame follows
  // without a gap and ends at 173.6 µs.
  EXPECT_NEAR(static_cast<double>(machine_.Now() - start), kFrame, kRegisterAccessTime);
  EXPECT_EQ(program_.Read(kLsr) & kTemt, 0) << "the held byte is on the wire now";
  PollUntil(kTemt, kTemt);
  EXPECT_NEAR(static_cast<double>(machine_.Now() - start), 2 * kFrame, kRegisterAccessTime);
}

TEST_F(UartTest, ByteArrivingBeforeRbrIsReadOverruns) {
  program_.SetUp(1);
  program_.Write(0, 0x11);
  PollUntil(lsr::kDataReady, lsr::kDataReady);
  // 0x11 is still unread. This byte starts once the first frame ends at 86.8 µs and is received
  // 82.5 µs later, at 169.3 µs, within the wait below.
  program_.Write(0, 0x22);
  machine_.AdvanceTime(100 * kMicrosecond);
  EXPECT_EQ(program_.Read(kLsr) & (lsr::kDataReady | lsr::kOverrun),
            lsr::kDataReady | lsr::kOverrun);
  EXPECT_EQ(program_.Read(kLsr) & lsr::kOverrun, 0) << "cleared by the LSR read";
  EXPECT_EQ(program_.Read(kRbr), 0x22);
  EXPECT_EQ(program_.Read(kLsr) & lsr::kDataReady, 0) << "cleared by the RBR read";
}

TEST_F(UartTest, BreakControlHoldsTheLineLowAndTheReceiverSeesABreak) {
  program_.SetUp(1);
  program_.Write(kLcr, 0x43);
  EXPECT_FALSE(port_.bus().LineHigh());
  const std::uint8_t status = PollUntil(lsr::kDataReady, lsr::kDataReady);
  EXPECT_EQ(status & (lsr::kBreak | lsr::kFramingError), lsr::kBreak | lsr::kFramingError);
  EXPECT_EQ(program_.Read(kLsr) & (lsr::kBreak | lsr::kFramingError | lsr::kDataReady),
            lsr::kDataReady)
      << "errors cleared by the LSR read, DR kept until RBR is read";
  EXPECT_EQ(program_.Read(kRbr), 0x00);

  // More than eleven frame times at divisor 1, so a receiver that started again on a low line
  // would show it.
  machine_.AdvanceTime(kMillisecond);
  EXPECT_EQ(program_.Read(kLsr) & lsr::kDataReady, 0) << "no new frame while the line stays low";
  program_.Write(kLcr, 0x03);
  EXPECT_TRUE(port_.bus().LineHigh());
}

// 0x0F at divisor 1, with the break set 80 µs into the frame: past the last
// data bit's centre (73.8 µs), before the stop bit's (82.5 µs).
TEST_F(UartTest, LowStopBitIsAFramingErrorWithoutBreak) {
  program_.SetUp(1);
  program_.Write(0, 0x0F);
  // The LCR write itself takes the 80th microsecond.
  machine_.AdvanceTime(79 * kMicrosecond);
  program_.Write(kLcr, 0x43);
  const std::uint8_t status = PollUntil(lsr::kDataReady, lsr::kDataReady);
  program_.Write(kLcr, 0x03);
  // Four data bits were high, so this is no break; the low stop bit alone makes the framing error.
  EXPECT_EQ(status & (lsr::kBreak | lsr::kFramingError), lsr::kFramingError);
  EXPECT_EQ(program_.Read(kRbr), 0x0F);
}

}  // namespace
}  // namespace sim
