/*
 * Finds the terminal device for each COM number on demand and remembers the result. The first
 * Base() call for a number runs Probe(), which takes the path from DevicePath(), opens it through
 * the injected opener and settles on a base address; later calls answer from the entry.
 * OpenComDevice() takes a device through a chain of checks and settings, and a failed step closes
 * it and returns a reason. Descriptor() and NumberAt() do not probe, so they know a port only
 * after Base() has been asked for it.
 */
#include "platforms/stream/termios/posix_com_table.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platforms/stream/termios/line_settings.h"
#include "platforms/stream/termios/posix_error.h"

namespace serial {

namespace {

constexpr std::array<std::uint16_t, ComTable::kPorts> kConventionalBases = {0x3F8, 0x2F8, 0x3E8,
                                                                            0x2E8};

DeviceProbe Absent(std::string reason) {
  return {ExclusiveTerminal{}, std::move(reason), 0};
}

// The kernel's view of a built-in UART: its I/O port, and whether a UART
// answered there. Drivers without this report (pseudo-terminals, many USB
// converters) leave both unknown.
struct KernelUart {
  bool reported = false;
  bool hasAddress = false;
  bool detected = false;
  std::uint16_t ioPort = 0;
};

KernelUart AskKernel(int fd) {
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0) {
    return {};
  }
  KernelUart uart;
  uart.reported = true;
  // A memory-mapped UART has no I/O port but still counts as having an address, so the check for a
  // missing UART covers it too.
  uart.hasAddress = info.port != 0 || info.iomem_base != nullptr;
  uart.detected = info.type != PORT_UNKNOWN;
  // The base is 16 bits wide. A port that does not fit leaves ioPort at 0, and Probe() then falls
  // back to the conventional base.
  if (info.port_high == 0 && info.port > 0 && info.port <= 0xFFFF) {
    uart.ioPort = static_cast<std::uint16_t>(info.port);
  }
  // Echoes are awaited one at a time; the driver should hand them on at once.
  // A driver that refuses the flag simply has no such mode: nothing to report.
  constexpr int kLowLatency = ASYNC_LOW_LATENCY;
  if ((info.flags & kLowLatency) == 0) {
    info.flags |= kLowLatency;
    static_cast<void>(ioctl(fd, TIOCSSERIAL, &info));
  }
  return uart;
}

// A failed query or a rate of 0 gives 115200, so SetRawLine() is not asked for a zero rate.
std::uint32_t CurrentRate(int fd) {
  std::uint32_t rate = 0;
  return termios_platform::ReadOutputRate(fd, rate) == 0 && rate != 0 ? rate : 115200;
}

}  // namespace

// The terminal already held is closed before the new one is taken; the self-check keeps an object
// from closing its own descriptor.
ExclusiveTerminal& ExclusiveTerminal::operator=(ExclusiveTerminal&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int ExclusiveTerminal::Release() {
  return std::exchange(fd_, -1);
}

void ExclusiveTerminal::Close() {
  if (fd_ < 0) {
    return;
  }
  // Nothing is left to be done about a failure at this point.
  static_cast<void>(ioctl(fd_, TIOCNXCL));
  static_cast<void>(close(fd_));
  fd_ = -1;
}

DeviceProbe OpenComDevice(const std::string& path) {
  // O_NONBLOCK also keeps the open itself from waiting for a carrier signal, since CLOCAL is not
  // set until SetRawLine() runs.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return Absent(std::strerror(errno));
  }
  // Owned from here on, so the early returns below close the device. Their reason text is built
  // from errno before the destructor runs and can change it.
  ExclusiveTerminal terminal{fd};
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) {
    return Absent(errno == ENOTTY ? std::string("not a terminal")
                                  : SystemReason("tcgetattr", errno));
  }
  const KernelUart uart = AskKernel(fd);
  // All three conditions matter: a driver without the report, or one that gives no address, proves
  // nothing about the hardware and is let through.
  if (uart.reported && uart.hasAddress && !uart.detected) {
    return Absent("no UART behind this port");
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    return Absent(SystemReason("exclusive use", errno));
  }
  if (const int error = termios_platform::SetRawLine(fd, CurrentRate(fd)); error != 0) {
    return Absent(SystemReason("line settings", error));
  }
  // Comes after the line settings so that bytes received under the old ones, without error
  // marking, are dropped as well.
  if (tcflush(fd, TCIOFLUSH) != 0) {
    return Absent(SystemReason("tcflush", errno));
  }
  return {std::move(terminal), std::string{}, uart.ioPort};
}

ComTable::ComTable(Environment environment, Opener opener, Reporter reporter)
    : environment_(std::move(environment)),
      opener_(std::move(opener)),
      reporter_(std::move(reporter)) {}

std::string ComTable::DevicePath(std::uint8_t number) const {
  const std::string variable = "OWMEM_COM" + std::to_string(number);
  const char* value = environment_(variable.c_str());
  if (value != nullptr && *value != '\0') {
    return value;
  }
  return "/dev/ttyS" + std::to_string(number - 1);
}

std::uint16_t ComTable::ConventionalBase(std::uint8_t number) {
  // A number outside 1 to 4 makes at() throw; 0 wraps to a huge index and throws too.
  return kConventionalBases.at(static_cast<std::size_t>(number - 1));
}

std::string ComTable::Name(std::uint8_t number) const {
  const Entry& entry = entries_.at(static_cast<std::size_t>(number - 1));
  return "COM" + std::to_string(number) + ": " + (entry.probed ? entry.path : DevicePath(number));
}

std::uint16_t ComTable::Base(std::uint8_t number) {
  if (number < 1 || number > kPorts) {
    return 0;
  }
  Entry& entry = entries_[static_cast<std::size_t>(number - 1)];
  if (!entry.probed) {
    // Set before probing, so an absent port is not tried again and Name() inside Probe() shows the
    // path just opened.
    entry.probed = true;
    Probe(number, entry);
  }
  return entry.base;
}

void ComTable::Probe(std::uint8_t number, Entry& entry) {
  entry.path = DevicePath(number);
  DeviceProbe probe = opener_(entry.path);
  if (!probe.terminal.IsOpen()) {
    reporter_(Name(number) + ": " + probe.absentReason);
    return;
  }
  const std::uint16_t base =
      probe.kernelIoPort != 0 ? probe.kernelIoPort : ConventionalBase(number);
  // Bases must be unique because NumberAt() maps them back to a number. If COM1 already holds
  // 0x3F8 and the kernel reports 0x3F8 for COM3's device, COM3 is refused: its base stays 0 and
  // the probe closes the terminal on return. Whichever port is asked for first keeps the base.
  if (const std::uint8_t other = NumberAt(base); other != 0) {
    char text[80];
    std::snprintf(text, sizeof text, ": its base 0x%x is already COM%d's", base, other);
    reporter_(Name(number) + text);
    return;
  }
  entry.base = base;
  entry.terminal = std::move(probe.terminal);
}

std::uint8_t ComTable::NumberAt(std::uint16_t base) const {
  for (std::uint8_t number = 1; number <= kPorts; ++number) {
    const Entry& entry = entries_[static_cast<std::size_t>(number - 1)];
    // Base 0 marks an absent or unprobed port, so asking for 0 matches none.
    if (entry.base != 0 && entry.base == base) {
      return number;
    }
  }
  return 0;
}

int ComTable::Descriptor(std::uint8_t number) const {
  if (number < 1 || number > kPorts) {
    return -1;
  }
  return entries_[static_cast<std::size_t>(number - 1)].terminal.fd();
}

}  // namespace serial
