// A program run as a child process with its standard streams on pipes: how
// the tests and the benchmark run owsim and a program against it. Nothing
// process-wide is changed: a write to a child that has stopped reading fails
// with EPIPE instead of raising SIGPIPE, held back in the writing thread alone.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harness {

struct Finished {
  int status = -1;  // the exit status, or -1 when a signal ended the program
  int signal = 0;   // the signal that ended the program, 0 when it exited
  std::string out;
  std::string err;
  double cpuSeconds = 0.0;  // user and system time the child used
};

// This process's environment with entries ("NAME=value") replaced or added.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides);

// The strings as the null-ended array of pointers that exec takes; they must
// outlive it.
std::vector<char*> Pointers(std::vector<std::string>& strings);

class ChildProcess {
 public:
  // Starts path with args; environment entries ("NAME=value") replace or add to
  // this process's own. Throws std::system_error when it cannot be started.
  ChildProcess(const std::string& path, const std::vector<std::string>& args,
               const std::vector<std::string>& environment);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed.
  ~ChildProcess();

  // The next line of standard output without its line break, or nothing when
  // the output ends or timeout passes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // Collects standard output until it ends with marker (a prompt, say); false
  // when the output ends or timeout passes first.
  bool ReadUntil(const std::string& marker, std::chrono::milliseconds timeout);
  // Writes text to standard input, which stays open. Throws std::system_error
  // when the child no longer reads it.
  void Write(const std::string& text) const;

  // Throws std::system_error when the signal cannot be sent.
  void Signal(int signal) const;

  pid_t Pid() const { return pid_; }

  // Writes input (then closes standard input), collects both outputs until
  // the child ends, and waits for it. The output includes what the reads
  // above collected and did not hand out.
  Finished Finish(const std::string& input = {});

 private:
  bool CollectUntil(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds timeout);
  void Exchange(const std::string& input, Finished& finished);
  std::vector<pollfd> WaitForStreams() const;
  void FeedInput(const std::string& input, std::size_t& written);
  void CollectOutput(int fd, Finished& finished);
  void Reap(Finished& finished);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pendingOut_;
};

// Runs path to its end with input as its standard input.
Finished RunToEnd(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, const std::string& input);

// owsim started with args, once it has printed its terminal's path.
class OwsimProcess {
 public:
  // Throws std::runtime_error when owsim prints no path within a few seconds.
  OwsimProcess(const std::string& path, const std::vector<std::string>& args);

  const std::string& SlavePath() const { return slavePath_; }
  pid_t Pid() const { return child_.Pid(); }

  // Ends owsim as a signal would; its status and what it said.
  Finished Stop();

 private:
  ChildProcess child_;
  std::string slavePath_;
};

}  // namespace harness
