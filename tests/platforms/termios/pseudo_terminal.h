// A pseudo-terminal whose master the test holds: the far end of the line that
// the termios platform opens as its serial device.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace termios_platform {

// A sysfs root with nothing in it: the device's driver reports nothing there.
inline constexpr const char* kNoSysfs = "/nonexistent/owmem-sysfs";

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave_ = ptsname(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { Hangup(); }

  int master() const { return master_; }
  const std::string& SlavePath() const { return slave_; }

  // What was sent on the line, as the far end reads it: count bytes, or fewer
  // when they do not come within a few seconds.
  std::vector<std::uint8_t> ReadSent(std::size_t count) const {
    std::vector<std::uint8_t> sent(count);
    std::size_t got = 0;
    while (got < count) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 5000) != 1) {
        break;
      }
      const ssize_t n = read(master_, sent.data() + got, count - got);
      if (n <= 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    sent.resize(got);
    return sent;
  }

  void Answer(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The far end goes away, as a converter unplugged.
  void Hangup() {
    if (master_ >= 0) {
      close(master_);
      master_ = -1;
    }
  }

 private:
  int master_;
  std::string slave_;
};

}  // namespace termios_platform
