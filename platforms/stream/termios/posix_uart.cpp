#include "platforms/stream/termios/posix_uart.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "link/uart_registers.h"
#include "platforms/stream/termios/line_settings.h"
#include "platforms/stream/termios/posix_error.h"

namespace serial {

namespace {

constexpr std::uint32_t kBaseRate = 115200;
constexpr std::uint8_t kIirNoInterrupt = 0x01;
constexpr std::uint8_t kTransmitterEmpty = uart::kLsrThre | uart::kLsrTemt;
constexpr std::uint8_t kRegisterIir = 2;

// Longer than any limit the link waits for an echo: past it, an echo that did
// not come is no longer waited for in poll().
constexpr std::chrono::milliseconds kEchoPatience{200};

// One wait for input: short enough that the link's own time limits, counted
// in 55 ms ticks, still hold.
constexpr int kInputWaitMilliseconds = 1;

constexpr int kModemLines = TIOCM_DTR | TIOCM_RTS;

bool NoSuchControl(int error) {
  return error == ENOTTY || error == EINVAL;
}

// Raises (TIOCMBIS) or drops (TIOCMBIC) the given lines; 0 or an errno value.
int ChangeModemLines(int fd, unsigned long request, int lines) {
  if (lines == 0) {
    return 0;
  }
  return ioctl(fd, request, &lines) == 0 ? 0 : errno;
}

}  // namespace

TermiosUart::TermiosUart(int fd, std::string name, Reporter reporter)
    : fd_(fd), name_(std::move(name)), reporter_(std::move(reporter)) {}

void TermiosUart::Write(std::uint8_t offset, std::uint8_t value) {
  switch (offset) {
    case uart::kThr:
      if (DivisorAccess()) {
        divisorLow_ = value;
      } else {
        Send(value);
      }
      return;
    case uart::kIer:
      if (DivisorAccess()) {
        divisorHigh_ = value;
      } else {
        interruptEnable_ = value;
      }
      return;
    case uart::kLcr:
      WriteLineControl(value);
      return;
    case uart::kMcr:
      WriteModemControl(value);
      return;
    default:
      return;
  }
}

std::uint8_t TermiosUart::Read(std::uint8_t offset) {
  switch (offset) {
    case uart::kRbr:
      return DivisorAccess() ? divisorLow_ : TakeReceived();
    case uart::kIer:
      return DivisorAccess() ? divisorHigh_ : interruptEnable_;
    case kRegisterIir:
      return kIirNoInterrupt;
    case uart::kLcr:
      return lineControl_;
    case uart::kMcr:
      return modemControl_;
    case uart::kLsr:
      return LineStatus();
    default:
      return 0;
  }
}

bool TermiosUart::DivisorAccess() const {
  return (lineControl_ & uart::kLcrDlab) != 0;
}

std::uint32_t TermiosUart::BitRate() const {
  const std::uint32_t latch = static_cast<std::uint32_t>(divisorHigh_ << 8 | divisorLow_);
  const std::uint32_t divisor = latch == 0 ? 0x10000 : latch;
  return (kBaseRate + divisor / 2) / divisor;
}

// The divisor takes effect when DLAB drops, the moment after which the
// latch can no longer be written. The line stays 8N1 whatever the word bits say.
void TermiosUart::WriteLineControl(std::uint8_t value) {
  lineControl_ = value;
  if (lost_ || DivisorAccess() || BitRate() == appliedRate_) {
    return;
  }
  if (const int error = termios_platform::SetRawLine(fd_, BitRate()); error != 0) {
    Fail(SystemReason("line settings", error));
    return;
  }
  appliedRate_ = BitRate();
}

// DTR and RTS power the adapter. A device without modem lines (a
// pseudo-terminal) has nothing to set, which is no error.
void TermiosUart::WriteModemControl(std::uint8_t value) {
  modemControl_ = value;
  const std::uint8_t lines = value & (uart::kMcrDtr | uart::kMcrRts);
  if (lost_ || !hasModemLines_ || appliedModemLines_ == lines) {
    return;
  }
  const int raise = ((lines & uart::kMcrDtr) != 0 ? TIOCM_DTR : 0) |
                    ((lines & uart::kMcrRts) != 0 ? TIOCM_RTS : 0);
  const int error = ChangeModemLines(fd_, TIOCMBIS, raise);
  const int result = error != 0 ? error : ChangeModemLines(fd_, TIOCMBIC, kModemLines & ~raise);
  if (NoSuchControl(result)) {
    hasModemLines_ = false;
    return;
  }
  if (result != 0) {
    Fail(SystemReason("modem lines", result));
    return;
  }
  appliedModemLines_ = lines;
}

void TermiosUart::Send(std::uint8_t value) {
  while (!lost_) {
    const ssize_t written = write(fd_, &value, 1);
    if (written == 1) {
      transmitting_ = true;
      busyShown_ = false;
      Expect(1);
      return;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd_, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) {
        Fail(SystemReason("poll", errno));
      }
      continue;
    }
    Fail(SystemReason("write", written < 0 ? errno : EIO));
  }
}

std::uint8_t TermiosUart::TakeReceived() {
  if (received_.empty()) {
    TakeInput();
  }
  if (!received_.empty()) {
    lastReceived_ = received_.front().value;
    received_.pop_front();
  }
  return lastReceived_;
}

std::uint8_t TermiosUart::LineStatus() {
  const std::uint8_t receiver = ReceiverStatus();
  return lost_ ? kTransmitterEmpty : receiver | TransmitterStatus();
}

// FE and BI belong to the byte in RBR and are shown by one LSR read only.
std::uint8_t TermiosUart::ReceiverStatus() {
  if (received_.empty()) {
    if (EchoExpected()) {
      AwaitInput();
    } else {
      TakeInput();
    }
  }
  if (received_.empty()) {
    return 0;
  }
  ReceivedByte& next = received_.front();
  const std::uint8_t status =
      static_cast<std::uint8_t>(uart::kLsrDr | (next.framingErrorOrBreak ? uart::kLsrFe : 0));
  next.framingErrorOrBreak = false;
  return status;
}

// From the driver's own transmitter state where it reports one. A wait for
// the transmitter (the same question asked again) blocks in tcdrain() rather
// than spinning.
std::uint8_t TermiosUart::TransmitterStatus() {
  if (!transmitting_) {
    return kTransmitterEmpty;
  }
  if (reportsTransmitter_) {
    int state = 0;
    if (ioctl(fd_, TIOCSERGETLSR, &state) == 0) {
      if ((state & TIOCSER_TEMT) != 0) {
        transmitting_ = false;
        return kTransmitterEmpty;
      }
      if (!std::exchange(busyShown_, true)) {
        return 0;
      }
    } else if (NoSuchControl(errno)) {
      reportsTransmitter_ = false;
    } else {
      Fail(SystemReason("transmitter state", errno));
      return kTransmitterEmpty;
    }
  }
  while (tcdrain(fd_) != 0) {
    if (errno != EINTR) {
      Fail(SystemReason("tcdrain", errno));
      break;
    }
  }
  transmitting_ = false;
  return kTransmitterEmpty;
}

bool TermiosUart::EchoExpected() {
  if (echoesOwed_ != 0 && Clock::now() >= echoDeadline_) {
    echoesOwed_ = 0;
  }
  return echoesOwed_ != 0;
}

void TermiosUart::Expect(std::uint32_t bytes) {
  echoesOwed_ += bytes;
  echoDeadline_ = Clock::now() + kEchoPatience;
}

void TermiosUart::TakeInput() {
  std::array<std::uint8_t, 256> buffer;
  while (!lost_) {
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      Fail(SystemReason("read", errno));
    }
    // A pseudo-terminal answers an empty non-blocking read with 0: no data.
    if (count <= 0) {
      return;
    }
    decoded_.clear();
    decoder_.Decode(std::span(buffer.data(), static_cast<std::size_t>(count)), decoded_);
    for (const ReceivedByte& byte : decoded_) {
      received_.push_back(byte);
      // On a passive adapter the echo is the frame itself: once every byte
      // written has come back, nothing is left to send (the stop bit ends
      // within half a bit of the moment a UART hands the byte over).
      if (echoesOwed_ > 0 && --echoesOwed_ == 0) {
        transmitting_ = false;
      }
      // The line was still low when the stop bit was due: it may rise and
      // fall once more and give another byte (the presence after an alarm).
      if (byte.framingErrorOrBreak) {
        Expect(1);
      }
    }
    if (static_cast<std::size_t>(count) < buffer.size()) {
      return;
    }
  }
}

void TermiosUart::AwaitInput() {
  pollfd input{fd_, POLLIN, 0};
  const int ready = poll(&input, 1, kInputWaitMilliseconds);
  if (ready < 0) {
    if (errno != EINTR) {
      Fail(SystemReason("poll", errno));
    }
    return;
  }
  if ((input.revents & POLLIN) != 0) {
    TakeInput();
  } else if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Fail("the device hung up");
  }
}

void TermiosUart::Fail(const std::string& reason) {
  if (std::exchange(lost_, true)) {
    return;
  }
  reporter_(name_ + ": " + reason);
  received_.clear();
  echoesOwed_ = 0;
  transmitting_ = false;
}

}  // namespace serial
