#include "platforms/stream/termios/terminal_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "link/line_facts.h"
#include "platforms/stream/termios/controlling_terminal.h"

namespace termios_platform {

namespace {

constexpr const char* kInUse = "in use by another program";
constexpr const char* kHungUp = "the device hung up";
constexpr std::uint32_t kRateWhenHungUp = 115200;
constexpr int kModemLines = TIOCM_DTR | TIOCM_RTS;
constexpr int kLowLatency = ASYNC_LOW_LATENCY;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr const char* kProcesses = "/proc";

// A terminal that has hung up (the far end of a pseudo-terminal closed, a
// converter unplugged) answers most calls with EIO: the same fault gets the
// same text whichever call meets it first.
std::string SystemReason(const char* step, int error) {
  return error == EIO ? std::string(kHungUp) : std::string(step) + ": " + std::strerror(error);
}

OpenedDevice Absent(std::string reason) {
  return {nullptr, std::move(reason), 0};
}

// An address where the driver found no UART: the kernel knows of the port
// from the firmware or its own defaults, and nothing answers there.
bool NoUartBehind(const serial_struct& info) {
  return (info.port != 0 || info.iomem_base != nullptr) && info.type == PORT_UNKNOWN;
}

std::uint16_t IoPort(const serial_struct& info) {
  return info.port_high == 0 && info.port > 0 && info.port <= 0xFFFF
             ? static_cast<std::uint16_t>(info.port)
             : 0;
}

// The frames of count bytes at bitRate.
SerialClock::duration FramesAt(std::size_t count, std::uint32_t bitRate) {
  return line::FrameTime(count, std::max<std::uint32_t>(bitRate, 1));
}

// Sleeps until moment on the monotonic clock, which SerialClock reads.
void SleepUntil(SerialTime moment) {
  const auto since =
      std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch());
  const timespec until{static_cast<time_t>(since.count() / kNanosecondsPerSecond),
                       static_cast<long>(since.count() % kNanosecondsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// How long from now until deadline; nothing once it has come.
timespec TimeUntil(SerialTime deadline) {
  const auto left =
      std::max(std::chrono::ceil<std::chrono::nanoseconds>(deadline - SerialClock::now()),
               std::chrono::nanoseconds::zero());
  return {static_cast<time_t>(left.count() / kNanosecondsPerSecond),
          static_cast<long>(left.count() % kNanosecondsPerSecond)};
}

// The reason a poll's answer gives for a device that can no longer be used,
// or nothing.
const char* LostDevice(short revents) {
  if ((revents & POLLHUP) != 0) {
    return kHungUp;
  }
  if ((revents & (POLLERR | POLLNVAL)) != 0) {
    return "the device failed";
  }
  return nullptr;
}

// Why the terminal open on fd is someone's console rather than an adapter,
// also where it was opened by a name that stands for another terminal (the
// system's console); empty when it is no one's.
std::string SomeonesConsoleOn(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
    return {};
  }
  return SomeonesConsole(status.st_rdev, TerminalBehind(fd, status.st_rdev), kProcesses);
}

}  // namespace

OpenedDevice TerminalDevice::Open(const std::string& path, const std::string& sysfsRoot) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A terminal held for exclusive use refuses every other open.
    return Absent(errno == EBUSY ? kInUse : std::strerror(errno));
  }
  std::unique_ptr<TerminalDevice> device(new TerminalDevice(fd));
  std::uint16_t kernelIoPort = 0;
  if (std::string reason = device->Claim(sysfsRoot, kernelIoPort); !reason.empty()) {
    return Absent(std::move(reason));
  }
  return {std::move(device), {}, kernelIoPort};
}

TerminalDevice::~TerminalDevice() {
  PutBack();
}

void TerminalDevice::PutBackOnTermination(void* device) {
  static_cast<const TerminalDevice*>(device)->PutBack();
}

// Each step is undone by PutBack, whichever steps were taken; nothing is
// changed before the device is owmem's alone, so that a device found in use
// is left to its holder as it is.
std::string TerminalDevice::Claim(const std::string& sysfsRoot, std::uint16_t& kernelIoPort) {
  const int fd = terminal_.get();
  // First of all: someone's console is left exactly as it is.
  if (std::string reason = SomeonesConsoleOn(fd); !reason.empty()) {
    return reason;
  }
  // First: a port with no UART behind it answers every other request with EIO.
  serial_struct info{};
  const bool reported = ioctl(fd, TIOCGSERIAL, &info) == 0;
  if (reported && NoUartBehind(info)) {
    return "no UART behind this port";
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? std::string(kInUse) : SystemReason("lock", errno);
  }
  // Root opens a terminal that another program holds for exclusive use.
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    return kInUse;
  }
  if (const int error = found_.Read(fd); error != 0) {
    return error == ENOTTY ? std::string("not a terminal") : SystemReason("line settings", error);
  }
  settingsFound_ = true;
  exclusiveTaken_ = true;
  if (ioctl(fd, TIOCEXCL) != 0) {
    return SystemReason("exclusive use", errno);
  }
  if (reported) {
    SetLowLatency(info);
  }
  struct stat status {};
  if (fstat(fd, &status) == 0) {
    trigger_.LowerToOneByte(sysfsRoot, status.st_rdev);
  }
  std::uint32_t rate = 0;
  if (ReadOutputRate(fd, rate) != 0 || rate == 0) {
    rate = kRateWhenHungUp;
  }
  if (const int error = SetRawLine(fd, rate); error != 0) {
    return SystemReason("line settings", error);
  }
  if (tcflush(fd, TCIOFLUSH) != 0) {
    return SystemReason("tcflush", errno);
  }
  kernelIoPort = IoPort(info);
  return {};
}

// Echoes are awaited one burst at a time; the driver should hand them on at
// once. A driver that refuses the flag has no such mode: nothing to report.
void TerminalDevice::SetLowLatency(serial_struct info) {
  if ((info.flags & kLowLatency) != 0) {
    return;
  }
  info.flags |= kLowLatency;
  lowLatencyAdded_ = true;
  lowLatencyAdded_ = ioctl(terminal_.get(), TIOCSSERIAL, &info) == 0;
}

void TerminalDevice::PutBack() const {
  const int fd = terminal_.get();
  trigger_.PutBack();
  serial_struct info{};
  if (lowLatencyAdded_ && ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags &= ~kLowLatency;
    static_cast<void>(ioctl(fd, TIOCSSERIAL, &info));
  }
  if (settingsFound_) {
    found_.PutBack(fd);
  }
  if (exclusiveTaken_) {
    static_cast<void>(ioctl(fd, TIOCNXCL));
  }
}

void TerminalDevice::SetLine(std::uint32_t bitRate) {
  if (!failure_.empty()) {
    return;
  }
  if (const int error = SetRawLine(terminal_.get(), bitRate); error != 0) {
    Fail(SystemReason("line settings", error));
    return;
  }
  appliedRate_ = bitRate;
  if (!modemLinesRaised_) {
    RaiseModemLines();
  }
}

// DTR and RTS power the adapter.
void TerminalDevice::RaiseModemLines() {
  int lines = kModemLines;
  if (ioctl(terminal_.get(), TIOCMBIS, &lines) == 0 || errno == ENOTTY || errno == EINVAL) {
    modemLinesRaised_ = true;
    return;
  }
  Fail(SystemReason("modem lines", errno));
}

// A line without a break (a pseudo-terminal) takes the call as done.
void TerminalDevice::SendBreak() {
  if (!failure_.empty()) {
    return;
  }
  if (tcsendbreak(terminal_.get(), 0) != 0 && errno != ENOTTY && errno != EINVAL) {
    Fail(SystemReason("tcsendbreak", errno));
  }
}

void TerminalDevice::DiscardInput() {
  if (!failure_.empty()) {
    return;
  }
  if (tcflush(terminal_.get(), TCIFLUSH) != 0) {
    Fail(SystemReason("tcflush", errno));
  }
  decoder_.Reset();
  pending_.clear();
}

void TerminalDevice::Write(std::span<const std::uint8_t> bytes) {
  lastFrameEnds_ =
      std::max(lastFrameEnds_, SerialClock::now()) + FramesAt(bytes.size(), appliedRate_);
  while (!bytes.empty() && failure_.empty()) {
    const ssize_t written = write(terminal_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      AwaitOutput();
    } else if (written == 0 || errno != EINTR) {
      Fail(SystemReason("write", written < 0 ? errno : EIO));
    }
  }
}

void TerminalDevice::AwaitOutput() {
  pollfd output{terminal_.get(), POLLOUT, 0};
  if (poll(&output, 1, -1) < 0) {
    if (errno != EINTR) {
      Fail(SystemReason("poll", errno));
    }
    return;
  }
  if (const char* reason = LostDevice(output.revents)) {
    Fail(reason);
  }
}

// The echo of the last byte written cannot come before its frame has left:
// waiting for most of that in one sleep costs one wake-up, not one for every
// echo that trickles in meanwhile. The sleep ends a little early, since a
// timed wake-up may come late; the last of the wait is for the input itself.
std::size_t TerminalDevice::Read(std::span<ReceivedByte> into, SerialTime deadline) {
  constexpr std::chrono::microseconds kWakeUpLateness{200};
  std::size_t filled = TakePending(into);
  if (filled < into.size() && failure_.empty()) {
    SleepUntil(std::min(lastFrameEnds_ - kWakeUpLateness, deadline));
  }
  while (filled < into.size() && AwaitInput(deadline)) {
    filled += TakeInput(into.subspan(filled));
  }
  return filled;
}

std::size_t TerminalDevice::TakePending(std::span<ReceivedByte> into) {
  const std::size_t count = std::min(into.size(), pending_.size());
  std::copy_n(pending_.begin(), count, into.begin());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

// One read of up to twice the bytes into can hold: the echo of a one bit is
// 0xFF, which the terminal doubles, so a byte's echoes take up to twice their
// number and come in one read. What decodes beyond into (bytes that came
// after those asked for, or an unmarked 0xFF before a byte) is kept for the
// next call.
std::size_t TerminalDevice::TakeInput(std::span<ReceivedByte> into) {
  std::array<std::uint8_t, 256> raw;
  ssize_t count = 0;
  do {
    count = read(terminal_.get(), raw.data(), std::min(2 * into.size(), raw.size()));
  } while (count < 0 && errno == EINTR);
  if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    Fail(SystemReason("read", errno));
  }
  // A terminal without VMIN answers an empty read with 0: nothing yet.
  if (count <= 0) {
    return 0;
  }
  decoded_.clear();
  decoder_.Decode(std::span(raw.data(), static_cast<std::size_t>(count)), decoded_);
  const std::size_t taken = std::min(into.size(), decoded_.size());
  std::copy_n(decoded_.begin(), taken, into.begin());
  pending_.insert(pending_.end(), decoded_.begin() + static_cast<std::ptrdiff_t>(taken),
                  decoded_.end());
  return taken;
}

// Whether input is there to read, waiting for it until deadline; once the
// deadline has come, only what is there already. False also for a device lost.
bool TerminalDevice::AwaitInput(SerialTime deadline) {
  if (!failure_.empty()) {
    return false;
  }
  const timespec wait = TimeUntil(deadline);
  pollfd input{terminal_.get(), POLLIN, 0};
  const int ready = ppoll(&input, 1, &wait, nullptr);
  if (ready < 0) {
    if (errno != EINTR) {
      Fail(SystemReason("poll", errno));
    }
    return failure_.empty();
  }
  if (const char* reason = LostDevice(input.revents)) {
    Fail(reason);
    return false;
  }
  return ready > 0;
}

void TerminalDevice::Fail(std::string reason) {
  if (failure_.empty()) {
    failure_ = std::move(reason);
    pending_.clear();
  }
}

}  // namespace termios_platform
