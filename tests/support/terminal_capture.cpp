/*
 * Captures what a child writes to a pseudo-terminal, and builds the shell arguments that send its
 * output there. The constructor opens both ends and starts a thread in Collect, which appends what
 * the master yields to text_ under mutex_ and signals arrived_. TextUpTo waits on that signal
 * until the marker shows or time runs out. The scripts find the terminal through an environment
 * variable, so a child must be started with ShellEnvironment's entry.
 */
#include "tests/support/terminal_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tests/support/system_error.h"

namespace harness {

namespace {

// How often the reader looks whether it is to stop.
constexpr int kStopCheckMilliseconds = 50;

}  // namespace

TerminalCapture::TerminalCapture() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (master_ < 0) {
    ThrowSystemError(errno, "posix_openpt");
  }
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    close(master_);
    ThrowSystemError(errno, "unlockpt");
  }
  slavePath_ = ptsname(master_);
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) {
    // The calls to close below may change errno, so the cause is kept first.
    const int error = errno;
    close(master_);
    if (slave_ >= 0) {
      close(slave_);
    }
    throw std::system_error(error, std::generic_category(), slavePath_);
  }
  // Every byte as written: no line feed made into carriage return and line feed.
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  // Started last: a constructor that throws runs no destructor, so nothing would join a thread
  // started earlier.
  reader_ = std::thread([this] { Collect(); });
}

TerminalCapture::~TerminalCapture() {
  stop_ = true;
  // Joined before the descriptors are closed, since Collect still polls and reads master_; an idle
  // reader notices stop_ within one poll timeout.
  reader_.join();
  close(slave_);
  close(master_);
}

void TerminalCapture::Collect() {
  char buffer[4096];
  while (!stop_) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, kStopCheckMilliseconds) != 1) {
      continue;
    }
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) {
      continue;
    }
    const std::lock_guard<std::mutex> hold(mutex_);
    text_.append(buffer, static_cast<std::size_t>(got));
    arrived_.notify_all();
  }
}

namespace {

constexpr const char* kErrorToTerminal = R"(2>"$OWMEM_TEST_TERMINAL")";

std::vector<std::string> Script(const std::string& script, const std::string& program,
                                const std::vector<std::string>& args) {
  // After -c and the script, sh takes program as $0 and args as $1 onwards, so spaces or quotes in
  // them are never parsed as script.
  std::vector<std::string> shell{"-c", script, program};
  shell.insert(shell.end(), args.begin(), args.end());
  return shell;
}

}  // namespace

std::vector<std::string> ShellArguments(const std::string& program,
                                        const std::vector<std::string>& args, OnTerminal streams) {
  const std::string redirections = streams == OnTerminal::kBothOutputs
                                       ? R"(>"$OWMEM_TEST_TERMINAL" 2>&1)"
                                       : kErrorToTerminal;
  // The status is saved in s because printf would overwrite $?.
  return Script(R"("$0" "$@" )" + redirections + R"(; s=$?; printf '%s' ')" + kEndMarker +
                    R"(' >"$OWMEM_TEST_TERMINAL"; exit $s)",
                program, args);
}

std::vector<std::string> ExecArguments(const std::string& program,
                                       const std::vector<std::string>& args) {
  return Script(std::string(R"(exec "$0" "$@" )") + kErrorToTerminal, program, args);
}

void TerminalCapture::WriteEndMarker() const {
  const std::string_view marker = kEndMarker;
  if (write(slave_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size())) {
    ThrowSystemError(errno, "write");
  }
}

std::string TerminalCapture::ShellEnvironment() const {
  return "OWMEM_TEST_TERMINAL=" + slavePath_;
}

std::string TerminalCapture::TextUpTo(std::string_view marker, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  // text_ is never cleared, so a marker from an earlier child satisfies a later wait at once.
  arrived_.wait_for(hold, timeout, [&] { return text_.find(marker) != std::string::npos; });
  return text_;
}

}  // namespace harness
