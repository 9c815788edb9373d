// A pseudo-terminal for a child's standard output or error, and what a
// terminal would show for the text written to it: how the tests see that
// the programs' progress line appears on a terminal and leaves nothing on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/screen.h"

namespace harness {

// What a child run on the terminal below writes there once it has ended.
inline constexpr const char* kEndMarker = "#end";

enum class OnTerminal : std::uint8_t { kStandardError, kBothOutputs };

// A pseudo-terminal in raw mode whose master is read, from the start, by a
// thread of its own, so that a child writing to the slave never waits.
class TerminalCapture {
 public:
  // Throws std::system_error when the system has no pseudo-terminal to give.
  TerminalCapture();
  TerminalCapture(const TerminalCapture&) = delete;
  TerminalCapture& operator=(const TerminalCapture&) = delete;
  ~TerminalCapture();

  const std::string& SlavePath() const { return slavePath_; }

  // The environment entry that ShellArguments' script takes the terminal from.
  std::string ShellEnvironment() const;

  // Everything written to the slave so far, once it holds marker (which the
  // last writer writes after all else), or once timeout has passed.
  std::string TextUpTo(std::string_view marker, std::chrono::milliseconds timeout);

  // Writes kEndMarker, for a child that ended without writing it.
  void WriteEndMarker() const;

 private:
  void Collect();

  int master_ = -1;
  int slave_ = -1;  // held open, so that reading the master never meets a hang-up
  std::string slavePath_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string text_;  // guarded by mutex_
  std::thread reader_;
};

// /bin/sh's arguments that run program with args, its standard error (or
// both outputs) on the terminal of ShellEnvironment(), then write kEndMarker
// there and end with the program's status.
std::vector<std::string> ShellArguments(const std::string& program,
                                        const std::vector<std::string>& args, OnTerminal streams);

// /bin/sh's arguments that become program with args, its standard error on
// the terminal of ShellEnvironment(): a child that a signal reaches itself,
// and that leaves kEndMarker to WriteEndMarker().
std::vector<std::string> ExecArguments(const std::string& program,
                                       const std::vector<std::string>& args);

}  // namespace harness
