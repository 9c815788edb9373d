// A child process in a session of its own whose controlling terminal is a
// given terminal, as a shell's is: what a terminal that someone works on
// looks like to the kernel. The child does nothing else, and ends when the
// session is let go.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace termios_platform {

// In a child just forked: starts a session of its own whose controlling
// terminal is terminal. False when it cannot.
inline bool ControlFrom(const std::string& terminal) {
  const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  const bool controls = setsid() >= 0 && fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0;
  if (fd >= 0) {
    close(fd);
  }
  return controls;
}

class ControllingSession {
 public:
  explicit ControllingSession(const std::string& terminal) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      const char controls = ControlFrom(terminal) ? 1 : 0;
      static_cast<void>(write(fromChild[1], &controls, 1));
      char ignored = 0;
      static_cast<void>(read(toChild[0], &ignored, 1));  // until the parent closes its end
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    release_ = toChild[1];
    char controls = 0;
    controls_ = pid_ > 0 && read(fromChild[0], &controls, 1) == 1 && controls == 1;
    close(fromChild[0]);
    EXPECT_TRUE(controls_) << terminal << " did not become the child's controlling terminal";
  }
  ControllingSession(const ControllingSession&) = delete;
  ControllingSession& operator=(const ControllingSession&) = delete;
  ~ControllingSession() {
    close(release_);
    if (pid_ > 0) {
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool controls_ = false;
};

}  // namespace termios_platform
