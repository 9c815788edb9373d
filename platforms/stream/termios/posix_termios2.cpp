/*
 * Sets a terminal to raw mode at a given bit rate through termios2 ioctls and reads its output
 * rate back. SetRawLine() changes a copy of the current settings, tries the exact rate and, if the
 * driver answers EINVAL, sends the same raw settings with the nearest rate from the table. The
 * functions keep no state between calls and report failure as an errno value.
 */
#include "platforms/stream/termios/posix_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>

namespace serial {

namespace {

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

// Starts from the lowest rate and moves on only for a strictly smaller distance, so ties go to the
// lower rate. Requests under 300 give 300, those over 2000000 give 2000000.
const StandardRate& NearestStandard(std::uint32_t bitRate) {
  const StandardRate* nearest = &kStandardRates.front();
  for (const StandardRate& rate : kStandardRates) {
    const auto distance = [bitRate](std::uint32_t other) {
      return other > bitRate ? other - bitRate : bitRate - other;
    };
    if (distance(rate.bitRate) < distance(nearest->bitRate)) {
      nearest = &rate;
    }
  }
  return *nearest;
}

void MakeRaw(termios2& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL);
  // INPCK turns error checking on and PARMRK puts a prefix before a bad byte, instead of passing
  // it on as a plain 0.
  settings.c_iflag |= PARMRK | INPCK;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL |
                                             ECHOCTL | ECHOKE | IEXTEN | NOFLSH | TOSTOP);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  settings.c_cflag |= CS8 | CREAD | CLOCAL;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
}

// Both directions at one rate: a zero input rate field means "as output".
void SetRate(termios2& settings, tcflag_t code, std::uint32_t bitRate) {
  // Clears the input rate bits as well, which makes input follow the output rate.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= code;
  settings.c_ispeed = bitRate;
  settings.c_ospeed = bitRate;
}

int ErrnoUnless(int result) {
  return result == 0 ? 0 : errno;
}

}  // namespace

std::uint32_t NearestStandardRate(std::uint32_t bitRate) {
  return NearestStandard(bitRate).bitRate;
}

int SetRawLine(int fd, std::uint32_t bitRate) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    return errno;
  }
  MakeRaw(settings);
  SetRate(settings, BOTHER, bitRate);
  const int custom = ErrnoUnless(ioctl(fd, TCSETS2, &settings));
  // Success and errors other than EINVAL both end here; EINVAL alone is taken to mean that the
  // rate was refused.
  if (custom != EINVAL) {
    return custom;
  }
  const StandardRate& nearest = NearestStandard(bitRate);
  SetRate(settings, nearest.code, nearest.bitRate);
  return ErrnoUnless(ioctl(fd, TCSETS2, &settings));
}

int ReadOutputRate(int fd, std::uint32_t& bitRate) {
  termios2 settings{};
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    return errno;
  }
  // The numeric field is used rather than the rate code, since a custom rate has no code of its
  // own. On failure bitRate is left untouched.
  bitRate = settings.c_ospeed;
  return 0;
}

}  // namespace serial
