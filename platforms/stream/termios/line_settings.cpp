/*
 * Puts a terminal into raw mode at a given bit rate and saves and restores its settings, all
 * through termios2 ioctls. SetRawLine() reads the current settings, edits them, asks for the exact
 * rate and reads back what the driver made of it; AfterCustomRate() then decides whether that
 * stands or the nearest table rate is set instead. TerminalSettings is independent of this path
 * and has to be read before the line is changed if the old state is to be restored.
 */
#include "platforms/stream/termios/line_settings.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace termios_platform {

namespace {

// The header cannot name termios2, so it holds raw bytes of a fixed size; this stops the build if
// the kernel's struct outgrows them.
static_assert(sizeof(termios2) <= 64 && alignof(termios2) <= 8,
              "TerminalSettings keeps a whole termios2");

struct StandardRate {
  std::uint32_t bitRate;
  tcflag_t code;
};

constexpr std::array<StandardRate, 18> kStandardRates{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
    {2000000, B2000000},
}};

std::uint32_t Distance(std::uint32_t a, std::uint32_t b) {
  return a > b ? a - b : b - a;
}

// The comparison is strict, so a tie goes to the lower rate: 450 is 150 away from both 300 and 600
// and gives 300. For 10473 the distances are 873 to 9600 and 8727 to 19200, so 9600 wins.
const StandardRate& NearestStandard(std::uint32_t bitRate) {
  const StandardRate* nearest = &kStandardRates.front();
  for (const StandardRate& rate : kStandardRates) {
    if (Distance(rate.bitRate, bitRate) < Distance(nearest->bitRate, bitRate)) {
      nearest = &rate;
    }
  }
  return *nearest;
}

void MakeRaw(termios2& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
  // With IGNPAR, IGNBRK and BRKINT cleared above, errors and breaks reach the reader as marked
  // bytes, the form ParmrkDecoder expects.
  settings.c_iflag |= PARMRK | INPCK;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL |
                                             ECHOCTL | ECHOKE | IEXTEN | NOFLSH | TOSTOP);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  // With both at zero, a read returns at once with whatever has arrived, even nothing.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

// Both directions at one rate: a zero input rate field means "as output".
void SetRate(termios2& settings, tcflag_t code, std::uint32_t bitRate) {
  // The rate code is a bit field, so old bits left in place would merge with the new code into a
  // different rate.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= code;
  settings.c_ispeed = bitRate;
  settings.c_ospeed = bitRate;
}

// Repeats a call that a signal interrupted, which can happen while TCSETSW2 waits for output to
// drain.
int Request(int fd, unsigned long request, termios2& settings) {
  while (ioctl(fd, request, &settings) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

std::uint32_t NearestStandardRate(std::uint32_t bitRate) {
  return NearestStandard(bitRate).bitRate;
}

CustomRateOutcome AfterCustomRate(std::uint32_t requested, int refusal, std::uint32_t readBack) {
  if (refusal == EINVAL) {
    return CustomRateOutcome::kUseStandardRate;
  }
  if (refusal != 0) {
    return CustomRateOutcome::kFailed;
  }
  // For 10473, a read-back of 10417 gives 56 * 100 = 5600 and is kept; 9600 gives 87300 and is
  // not. The product is 64-bit because a large distance times 100 would overflow 32 bits.
  return std::uint64_t{Distance(requested, readBack)} * 100 <= requested
             ? CustomRateOutcome::kKept
             : CustomRateOutcome::kUseStandardRate;
}

int SetRawLine(int fd, std::uint32_t bitRate) {
  termios2 settings{};
  if (const int error = Request(fd, TCGETS2, settings); error != 0) {
    return error;
  }
  MakeRaw(settings);
  SetRate(settings, BOTHER, bitRate);
  const int refusal = Request(fd, TCSETSW2, settings);
  std::uint32_t readBack = 0;
  if (refusal == 0) {
    if (const int error = ReadOutputRate(fd, readBack); error != 0) {
      return error;
    }
  }
  switch (AfterCustomRate(bitRate, refusal, readBack)) {
    case CustomRateOutcome::kKept:
      return 0;
    case CustomRateOutcome::kFailed:
      return refusal;
    case CustomRateOutcome::kUseStandardRate:
      break;
  }
  // The settings are still raw from above, so just the rate changes before they are sent again.
  const StandardRate& nearest = NearestStandard(bitRate);
  SetRate(settings, nearest.code, nearest.bitRate);
  return Request(fd, TCSETSW2, settings);
}

int ReadOutputRate(int fd, std::uint32_t& bitRate) {
  termios2 settings{};
  if (const int error = Request(fd, TCGETS2, settings); error != 0) {
    return error;
  }
  bitRate = settings.c_ospeed;
  return 0;
}

int TerminalSettings::Read(int fd) {
  termios2 settings{};
  if (const int error = Request(fd, TCGETS2, settings); error != 0) {
    return error;
  }
  std::memcpy(termios2_.data(), &settings, sizeof settings);
  return 0;
}

// Needs a successful Read() first, since the storage starts as zeros and would be sent as it is. A
// failure is dropped, as a signal handler could do nothing with it.
void TerminalSettings::PutBack(int fd) const {
  termios2 settings{};
  std::memcpy(&settings, termios2_.data(), sizeof settings);
  static_cast<void>(Request(fd, TCSETS2, settings));
}

}  // namespace termios_platform
