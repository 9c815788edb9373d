// The Win32 comm API behind the byte-stream seam, under wine: COM5 of the
// prefix is an owsim terminal (with_owsim.sh), COM6 leads nowhere.
#include "platforms/stream/win32/com_port.h"
#include "platforms/stream/win32/comm_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "link/serial_port.h"
#include "tests/support/capture.h"

namespace {

using win32_platform::ComPort;
using win32_platform::NearestStandardRate;

constexpr char kServedPort[] = "\\\\.\\COM5";
constexpr char kAbsentPort[] = "\\\\.\\COM6";

TEST(NearestStandardRateTest, IsTheClosestRateTheCommApiNames) {
  EXPECT_EQ(NearestStandardRate(10'473), 9'600u);
  EXPECT_EQ(NearestStandardRate(115'200), 115'200u);
  EXPECT_EQ(NearestStandardRate(13'000), 14'400u);
  EXPECT_EQ(NearestStandardRate(1), 110u);
  EXPECT_EQ(NearestStandardRate(1'000'000), 115'200u);
}

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = ComPort::Open(kServedPort, absentReason);
    ASSERT_NE(port, nullptr) << absentReason;
  }

  // One slot byte sent and its echo awaited for at most limit.
  std::size_t Exchange(std::uint8_t value, std::span<ReceivedByte> into,
                       std::chrono::milliseconds limit) {
    const std::array<std::uint8_t, 1> bytes{value};
    port->Write(bytes);
    return ReadFor(into, limit);
  }

  std::size_t ReadFor(std::span<ReceivedByte> into, std::chrono::milliseconds limit) const {
    return port->Read(into, SerialClock::now() + limit);
  }

  std::string absentReason;
  std::unique_ptr<ComPort> port;
};

// Wine on a pseudo-terminal keeps only a terminal's rates and rounds 10 473
// bit/s to 38 400 without a word: the rate read back catches it.
TEST_F(ComPortTest, ARateTheDriverRoundsFallsBackToTheNearestStandardRate) {
  port->SetLine(10'473);
  EXPECT_EQ(port->Rate(), 9'600u);
  port->SetLine(115'200);
  EXPECT_EQ(port->Rate(), 115'200u);
  EXPECT_EQ(port->Failure(), "");
}

// A read sized to what it waits for ends when that is there, not at its
// timeout (ten seconds here).
TEST_F(ComPortTest, AReadReturnsAsSoonAsItsBytesAreThere) {
  std::array<ReceivedByte, 1> echo{};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Exchange(0xFF, echo, std::chrono::seconds(10)), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(echo[0], (ReceivedByte{0xFF, false}));
}

TEST_F(ComPortTest, AReadWithNothingComingEndsWhenItsTimeIsUp) {
  std::array<ReceivedByte, 8> echoes{};
  EXPECT_EQ(ReadFor(echoes, std::chrono::milliseconds(100)), 0u);
  EXPECT_EQ(port->Failure(), "");
}

TEST_F(ComPortTest, DiscardedInputIsNotRead) {
  const std::array<std::uint8_t, 4> bytes{0xFF, 0xFF, 0xFF, 0xFF};
  port->Write(bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  port->DiscardInput();
  std::array<ReceivedByte, 4> echoes{};
  EXPECT_EQ(ReadFor(echoes, std::chrono::milliseconds(0)), 0u);
}

TEST(ComPortOpenTest, APortThatIsNotThereIsAbsentWithTheSystemsReason) {
  std::string reason;
  EXPECT_EQ(ComPort::Open(kAbsentPort, reason), nullptr);
  EXPECT_NE(reason, "");
  EXPECT_EQ(reason.find('\n'), std::string::npos);
}

TEST(CommSystemTest, NamesInTheDeviceNamespaceInAnyCaseAreOnePort) {
  const win32_platform::CommSystem system;
  EXPECT_EQ(system.DefaultDevice(2), "COM2");
  EXPECT_TRUE(system.NameOneDevice("COM5", "\\\\.\\com5"));
  EXPECT_TRUE(system.NameOneDevice("com7", "COM7"));
  EXPECT_FALSE(system.NameOneDevice("COM1", "COM10"));
  EXPECT_FALSE(system.IsSystemConsole("COM1"));
}

// The machine's table: COMn by its own name or by the one OWMEM_COMn gives,
// in the device namespace, with the system's reason and the conventional
// base of the number.
TEST(SerialPortSeamTest, AnAbsentPortIsReportedUnderItsNames) {
  std::string reason;
  ComPort::Open(kAbsentPort, reason);
  ASSERT_EQ(_putenv_s("OWMEM_COM4", "COM6"), 0);
  const CapturedOutput output = CaptureOutput([] {
    EXPECT_EQ(SystemSerialPorts().Open(3), 0);
    EXPECT_EQ(SystemSerialPorts().Open(4), 0);
  });
  ASSERT_EQ(_putenv_s("OWMEM_COM4", ""), 0);
  EXPECT_EQ(output.out, "");
  EXPECT_TRUE(output.err.starts_with("COM3: ")) << output.err;
  EXPECT_NE(output.err.find("\nCOM4: COM6: " + reason + "\n"), std::string::npos) << output.err;
  EXPECT_EQ(SystemSerialPorts().Base(3), 0);
}

// The served port stays open under COM1 to the end of the run.
TEST(SerialPortSeamTest, AServedPortHasItsConventionalBaseAndNoSecondNumber) {
  ASSERT_EQ(_putenv_s("OWMEM_COM1", "COM5"), 0);
  ASSERT_EQ(_putenv_s("OWMEM_COM2", "\\\\.\\com5"), 0);
  EXPECT_EQ(SystemSerialPorts().Open(1), 0x3F8);
  EXPECT_EQ(SystemSerialPorts().Base(1), 0x3F8);
  const CapturedOutput output = CaptureOutput([] { EXPECT_EQ(SystemSerialPorts().Open(2), 0); });
  ASSERT_EQ(_putenv_s("OWMEM_COM1", ""), 0);
  ASSERT_EQ(_putenv_s("OWMEM_COM2", ""), 0);
  EXPECT_EQ(output.err, "COM2: \\\\.\\com5: the same device as COM1\n");
}

}  // namespace
