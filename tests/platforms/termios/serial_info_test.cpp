// What a terminal device does with the serial driver's information, which a
// pseudo-terminal does not have: it is staged here for every device that a
// test opens. This executable's ioctl takes the place of the C library's for
// the program's own calls; TIOCGSERIAL and TIOCSSERIAL reach the staged
// information, every other request the kernel.
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>

#include "platforms/stream/termios/terminal_device.h"
#include "tests/platforms/termios/pseudo_terminal.h"

namespace {

serial_struct staged{};

}  // namespace

// NOLINTNEXTLINE(cert-dcl50-cpp): it stands in for the C library's variadic ioctl
int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == TIOCGSERIAL) {
    *static_cast<serial_struct*>(argument) = staged;
    return 0;
  }
  if (request == TIOCSSERIAL) {
    staged = *static_cast<const serial_struct*>(argument);
    return 0;
  }
  return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

namespace termios_platform {

namespace {

serial_struct Uart(std::uint16_t port, int flags) {
  serial_struct info{};
  info.type = PORT_16550A;
  info.port = port;
  info.flags = flags;
  return info;
}

TEST(SerialInfoTest, TheKernelsIoPortIsTheBase) {
  staged = Uart(0x2F8, 0);
  const PseudoTerminal line;
  const OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  ASSERT_TRUE(opened.device) << opened.absentReason;
  EXPECT_EQ(opened.kernelIoPort, 0x2F8);
}

TEST(SerialInfoTest, LowLatencyIsOnWhileHeldAndOffOnceLetGo) {
  staged = Uart(0x3F8, ASYNC_SKIP_TEST);
  const PseudoTerminal line;
  OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  ASSERT_TRUE(opened.device) << opened.absentReason;
  EXPECT_EQ(staged.flags, ASYNC_SKIP_TEST | ASYNC_LOW_LATENCY);
  opened.device.reset();
  EXPECT_EQ(staged.flags, ASYNC_SKIP_TEST);
}

TEST(SerialInfoTest, LowLatencyFoundOnStaysOn) {
  staged = Uart(0x3F8, ASYNC_LOW_LATENCY);
  const PseudoTerminal line;
  OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  ASSERT_TRUE(opened.device) << opened.absentReason;
  opened.device.reset();
  EXPECT_EQ(staged.flags, ASYNC_LOW_LATENCY);
}

TEST(SerialInfoTest, AnAddressWithoutAUartIsAbsent) {
  staged = Uart(0x3E8, 0);
  staged.type = PORT_UNKNOWN;
  const PseudoTerminal line;
  const OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  EXPECT_FALSE(opened.device);
  EXPECT_EQ(opened.absentReason, "no UART behind this port");
}

}  // namespace

}  // namespace termios_platform
