/*
 * Drives a serial::TermiosUart through its register interface and checks what reaches the other
 * end of a pseudo-terminal pair. The fixture opens the pair, hands the slave's descriptor to the
 * UART and keeps the master, where the tests read sent bytes, write answers and read the line
 * rate. Messages from the UART's callback collect in reports, which tests compare with what should
 * have been said. Waits for data are bounded, so a silent UART ends in a failed expectation
 * instead of a hang.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platforms/stream/termios/posix_com_table.h"
#include "platforms/stream/termios/line_settings.h"
#include "platforms/stream/termios/posix_uart.h"
#include "link/uart_registers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kTransmitterEmpty = uart::kLsrThre | uart::kLsrTemt;

// The UART on the slave of a pseudo-terminal; the test plays the adapter on
// the master side.
class TermiosUartTest : public ::testing::Test {
 protected:
  // The slave can be opened only after grantpt and unlockpt. A failed ASSERT here skips the test
  // body, but TearDown still runs, so master must be valid or -1 at every exit.
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    serial::DeviceProbe probe = serial::OpenComDevice(ptsname(master));
    ASSERT_TRUE(probe.terminal.IsOpen()) << probe.absentReason;
    slave = std::move(probe.terminal);
    uart = std::make_unique<serial::TermiosUart>(
        slave.fd(), "COM2: test", [this](const std::string& line) { reports.push_back(line); });
  }

  void TearDown() override {
    // A test that closes the master itself sets it to -1, which keeps this from closing a
    // descriptor number twice.
    if (master >= 0) {
      close(master);
    }
  }

  // DLL and DLM share their addresses with other registers and are reachable only while DLAB is
  // set. Divisor 384 is 0x0180, so DLL gets 0x80 and DLM 0x01; the last write drops DLAB, which
  // puts the rate into effect.
  void SetDivisor(std::uint16_t divisor) {
    uart->Write(uart::kLcr, uart::kLcrDlab | uart::kLcrWordLength8);
    uart->Write(uart::kDll, static_cast<std::uint8_t>(divisor & 0xFF));
    uart->Write(uart::kDlm, static_cast<std::uint8_t>(divisor >> 8));
    uart->Write(uart::kLcr, uart::kLcrWordLength8);
  }

  std::uint32_t LineRate() const {
    std::uint32_t rate = 0;
    EXPECT_EQ(termios_platform::ReadOutputRate(master, rate), 0);
    return rate;
  }

  // What the UART sent, as the far end of the line reads it.
  Bytes ReadSent(std::size_t count) const {
    Bytes sent(count);
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop gathers them. After five seconds
    // without data it gives up and the result is shorter than count.
    while (got < count) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) {
        break;
      }
      const ssize_t n = read(master, sent.data() + got, count - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    sent.resize(got);
    return sent;
  }

  void Answer(const Bytes& echo) const {
    ASSERT_EQ(write(master, echo.data(), echo.size()), static_cast<ssize_t>(echo.size()));
  }

  // Polls LSR as the link does until DR shows; the bytes are on their way.
  std::uint8_t AwaitDataReady() const {
    // On a timeout the last status is returned without DR, so callers have to check that bit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint8_t status = 0;
    while ((status & uart::kLsrDr) == 0 && std::chrono::steady_clock::now() < giveUp) {
      status = uart->Read(uart::kLsr);
    }
    return status;
  }

  int master = -1;
  // Declared before uart, so it is destroyed after it: the UART works on this terminal's
  // descriptor.
  serial::ExclusiveTerminal slave;
  std::unique_ptr<serial::TermiosUart> uart;
  std::vector<std::string> reports;
};

class DivisorTest : public TermiosUartTest,
                    public ::testing::WithParamInterface<std::pair<std::uint16_t, std::uint32_t>> {
};

TEST_P(DivisorTest, BecomesTheLineRateWhenDlabDrops) {
  const auto [divisor, rate] = GetParam();
  // Starts from a known 115200, so that the check before DLAB drops can tell a rate applied too
  // early.
  SetDivisor(1);
  uart->Write(uart::kLcr, uart::kLcrDlab | uart::kLcrWordLength8);
  uart->Write(uart::kDll, static_cast<std::uint8_t>(divisor & 0xFF));
  uart->Write(uart::kDlm, static_cast<std::uint8_t>(divisor >> 8));
  EXPECT_EQ(LineRate(), 115200u);
  uart->Write(uart::kLcr, uart::kLcrWordLength8);
  EXPECT_EQ(LineRate(), rate);
  EXPECT_EQ(uart->Read(uart::kLcr), uart::kLcrWordLength8);
  EXPECT_TRUE(reports.empty());
}

// The rate is 115200 divided by the divisor, rounded: 115200 / 11 is 10472.7, hence 10473. Divisor
// 384 is the one that needs a nonzero DLM.
INSTANTIATE_TEST_SUITE_P(Rates, DivisorTest,
                         ::testing::Values(std::pair{std::uint16_t{1}, 115200u},
                                           std::pair{std::uint16_t{11}, 10473u},
                                           std::pair{std::uint16_t{12}, 9600u},
                                           std::pair{std::uint16_t{384}, 300u}));

// What a driver that refuses a custom rate is asked for instead.
TEST(NearestStandardRateTest, PicksTheClosestOfTheBnnnRates) {
  EXPECT_EQ(termios_platform::NearestStandardRate(10473), 9600u);
  EXPECT_EQ(termios_platform::NearestStandardRate(115200), 115200u);
  // 180000 lies 64800 above 115200 but only 50400 below 230400.
  EXPECT_EQ(termios_platform::NearestStandardRate(180000), 230400u);
  EXPECT_EQ(termios_platform::NearestStandardRate(2), 300u);
  EXPECT_EQ(termios_platform::NearestStandardRate(9000000), 2000000u);
}

TEST_F(TermiosUartTest, SendsThrAndShowsTheEchoWithDataReady) {
  SetDivisor(11);
  uart->Write(uart::kThr, 0xF0);
  EXPECT_EQ(ReadSent(1), Bytes{0xF0});
  EXPECT_EQ(uart->Read(uart::kLsr) & uart::kLsrDr, 0);
  Answer({0xE0});
  EXPECT_EQ(AwaitDataReady(), uart::kLsrDr | kTransmitterEmpty);
  EXPECT_EQ(uart->Read(uart::kRbr), 0xE0);
  EXPECT_EQ(uart->Read(uart::kLsr), kTransmitterEmpty);
}

// The terminal doubles a received 0xFF (PARMRK); the UART shows one byte.
TEST_F(TermiosUartTest, ReceivedBytesComeOutInOrderAnFfAsOne) {
  SetDivisor(1);
  // With PARMRK the terminal delivers FF FF 00 7F FF FF. The 0x00 right after an 0xFF matters,
  // since FF 00 also begins the mark for a byte with an error.
  const Bytes sent = {0xFF, 0x00, 0x7F, 0xFF};
  Answer(sent);
  Bytes received;
  for (std::size_t count = 0; count < sent.size(); ++count) {
    ASSERT_NE(AwaitDataReady() & uart::kLsrDr, 0) << "after " << count << " bytes";
    received.push_back(uart->Read(uart::kRbr));
  }
  EXPECT_EQ(received, sent);
  EXPECT_EQ(uart->Read(uart::kLsr) & uart::kLsrDr, 0);
  EXPECT_EQ(uart->Read(uart::kRbr), 0xFF);  // RBR keeps the last byte
}

TEST_F(TermiosUartTest, ModemControlOnAPseudoTerminalIsNoError) {
  uart->Write(uart::kMcr, uart::kMcrDtr | uart::kMcrRts);
  uart->Write(uart::kMcr, 0x00);
  EXPECT_EQ(uart->Read(uart::kMcr), 0x00);
  EXPECT_FALSE(uart->Lost());
  EXPECT_TRUE(reports.empty());
}

TEST_F(TermiosUartTest, ADeviceGoneIsReportedOnceThenReadsAsAnIdleLine) {
  SetDivisor(1);
  // With the master closed, a write to the slave fails with EIO. The second THR write must add no
  // second report.
  close(master);
  master = -1;
  uart->Write(uart::kThr, 0xFF);
  uart->Write(uart::kThr, 0xFF);
  EXPECT_TRUE(uart->Lost());
  // Transmitter empty and no DR: a caller polling to send or receive sees a quiet line, not a busy
  // one.
  EXPECT_EQ(uart->Read(uart::kLsr), kTransmitterEmpty);
  EXPECT_EQ(reports, std::vector<std::string>{"COM2: test: write: Input/output error"});
}

}  // namespace
