// What a test sees of a terminal that a serial device left behind: its
// settings, and whether anyone still claims it.
#pragma once

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <sstream>
#include <string>

namespace termios_platform {

// The settings that matter for a terminal left behind, as one string.
inline std::string TerminalSettingsText(int fd) {
  termios settings{};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  std::ostringstream text;
  text << settings.c_iflag << ' ' << settings.c_oflag << ' ' << settings.c_cflag << ' '
       << settings.c_lflag << ' ' << cfgetispeed(&settings) << ' ' << cfgetospeed(&settings);
  for (const cc_t character : settings.c_cc) {
    text << ' ' << unsigned{character};
  }
  return text.str();
}

// Whether the terminal is held for exclusive use.
inline bool HeldExclusively(int fd) {
  int exclusive = -1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  return exclusive != 0;
}

// Whether another program could take the advisory lock on it now.
inline bool Lockable(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  flock(fd, LOCK_UN);
  return true;
}

}  // namespace termios_platform
