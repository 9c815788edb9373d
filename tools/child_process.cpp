/*
 * Runs a child process with pipes on its standard input, output and error, and collects its
 * output, exit status and CPU time. A caller may first hold a dialogue through Write, ReadLine and
 * ReadUntil, which gather output in pendingOut_. Finish then takes that text over, feeds its own
 * input, reads both output streams to their end and reaps the child. It works once per child,
 * since it leaves the streams closed and pid_ at -1. RunToEnd does all this in one call;
 * OwsimProcess keeps an owsim running between its constructor and Stop.
 */
#include "tools/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <system_error>

namespace owsim {

namespace {

constexpr std::chrono::seconds kStartTimeout{10};

[[noreturn]] void ThrowSystemError(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

// O_CLOEXEC closes both ends in a started program; the copies that dup2 makes for the child's
// standard streams do not carry the flag and stay open.
Pipe MakePipe() {
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    ThrowSystemError(errno, "pipe2");
  }
  return {ends[0], ends[1]};
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Keyed by the text before '=', so a later entry replaces an earlier one: LANG=en inherited and
// LANG=C in overrides leave just LANG=C. The inherited entries must therefore go in first.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  const auto add = [&entries](const std::string& entry) {
    entries[entry.substr(0, entry.find('='))] = entry;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    add(*entry);
  }
  for (const std::string& entry : overrides) {
    add(entry);
  }
  std::vector<std::string> merged;
  for (const auto& [name, entry] : entries) {
    merged.push_back(entry);
  }
  return merged;
}

// The pointers lead into strings, which must outlive them unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Appends what fd has; false once it has ended.
bool Drain(int fd, std::string& into) {
  std::array<char, 4096> buffer{};
  const ssize_t count = read(fd, buffer.data(), buffer.size());
  if (count > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
  }
  // A read broken off by a signal counts as still open, so the caller tries again; end of file and
  // other errors count as ended.
  return count < 0 && errno == EINTR;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
  // A child that ends before it has read all its input must not end this process.
  signal(SIGPIPE, SIG_IGN);
  const Pipe in = MakePipe();
  const Pipe out = MakePipe();
  const Pipe err = MakePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = MergedEnvironment(environment);
  const int result = posix_spawn(&pid_, path.c_str(), &actions, nullptr,
                                 Pointers(argStrings).data(), Pointers(envStrings).data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies. With out.write or err.write still open here, reading would never
  // reach end of file.
  for (const int fd : {in.read, out.write, err.write}) {
    close(fd);
  }
  input_ = in.write;
  output_ = out.read;
  error_ = err.read;
  if (result != 0) {
    pid_ = -1;
    ThrowSystemError(result, path.c_str());
  }
}

ChildProcess::~ChildProcess() {
  // Positive only while Reap has not run. SIGKILL cannot be caught, so the wait ends, and it keeps
  // the child from staying a zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int* fd : {&input_, &output_, &error_}) {
    CloseIfOpen(*fd);
  }
}

bool ChildProcess::CollectUntil(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Text left from earlier calls is tested before any waiting. The deadline is fixed once, so
  // output that trickles in does not extend it; less than one millisecond left rounds down to 0
  // and counts as expired.
  while (!done(pendingOut_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
        !Drain(output_, pendingOut_)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto hasLine = [](const std::string& out) { return out.find('\n') != std::string::npos; };
  if (!CollectUntil(hasLine, timeout)) {
    return std::nullopt;
  }
  const std::size_t end = pendingOut_.find('\n');
  std::string line = pendingOut_.substr(0, end);
  pendingOut_.erase(0, end + 1);
  return line;
}

// Consumes nothing, so the text still turns up in a later ReadLine or Finish. The marker has to be
// the last text received when it is looked for.
bool ChildProcess::ReadUntil(const std::string& marker, std::chrono::milliseconds timeout) {
  return CollectUntil([&marker](const std::string& out) { return out.ends_with(marker); }, timeout);
}

void ChildProcess::Write(const std::string& text) const {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(input_, text.data() + written, text.size() - written);
    if (count < 0 && errno != EINTR) {
      ThrowSystemError(errno, "write");
    }
    written += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0) {
    kill(pid_, signal);
  }
}

// Input, output and error all at once: a child that fills one pipe while the
// other waits would otherwise never end.
void ChildProcess::Exchange(const std::string& input, Finished& finished) {
  std::size_t written = 0;
  if (input.empty()) {
    CloseIfOpen(input_);
  }
  while (output_ >= 0 || error_ >= 0) {
    for (const pollfd& ready : WaitForStreams()) {
      if (ready.revents == 0) {
        continue;
      }
      if (ready.fd == input_) {
        FeedInput(input, written);
      } else {
        CollectOutput(ready.fd, finished);
      }
    }
  }
  CloseIfOpen(input_);
}

std::vector<pollfd> ChildProcess::WaitForStreams() const {
  std::vector<pollfd> watched;
  for (const int fd : {output_, error_}) {
    if (fd >= 0) {
      watched.push_back({fd, POLLIN, 0});
    }
  }
  if (input_ >= 0) {
    watched.push_back({input_, POLLOUT, 0});
  }
  while (poll(watched.data(), watched.size(), -1) < 0) {
    if (errno != EINTR) {
      ThrowSystemError(errno, "poll");
    }
  }
  return watched;
}

void ChildProcess::FeedInput(const std::string& input, std::size_t& written) {
  const ssize_t count = write(input_, input.data() + written, input.size() - written);
  written += count > 0 ? static_cast<std::size_t>(count) : 0;
  // A failed write, such as EPIPE from a child that has stopped reading, drops the rest of the
  // input without an error. Closing after the last byte gives the child its end of file.
  if (count < 0 || written == input.size()) {
    CloseIfOpen(input_);
  }
}

void ChildProcess::CollectOutput(int fd, Finished& finished) {
  const bool isOutput = fd == output_;
  if (!Drain(fd, isOutput ? finished.out : finished.err)) {
    CloseIfOpen(isOutput ? output_ : error_);
  }
}

void ChildProcess::Reap(Finished& finished) {
  int status = 0;
  rusage usage{};
  while (wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ThrowSystemError(errno, "wait4");
    }
  }
  // The system may now give this number to another process; -1 keeps Signal and the destructor
  // from hitting it.
  pid_ = -1;
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  // User plus system time: 1 s 250000 us and 0 s 500000 us give 1.25 + 0.5 = 1.75.
  finished.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Finished ChildProcess::Finish(const std::string& input) {
  Finished finished;
  // Output that ReadLine has not taken comes first, ahead of what Exchange appends.
  finished.out = std::move(pendingOut_);
  Exchange(input, finished);
  Reap(finished);
  return finished;
}

Finished RunToEnd(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment, const std::string& input) {
  ChildProcess child(path, args, environment);
  return child.Finish(input);
}

OwsimProcess::OwsimProcess(const std::string& path, const std::vector<std::string>& args)
    : child_(path, args, {}) {
  std::optional<std::string> line = child_.ReadLine(kStartTimeout);
  if (!line || line->empty()) {
    // Killed first, because Finish waits for the output streams to end, and an owsim still running
    // would keep them open.
    child_.Signal(SIGKILL);
    const Finished failed = child_.Finish();
    throw std::runtime_error("owsim printed no terminal: " + failed.err);
  }
  slavePath_ = *line;
}

// SIGTERM rather than SIGKILL, so that owsim can stop serving and save its memory image before it
// exits.
Finished OwsimProcess::Stop() {
  child_.Signal(SIGTERM);
  return child_.Finish();
}

}  // namespace owsim
