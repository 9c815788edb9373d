#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tests/support/system_error.h"

namespace harness {

namespace {

constexpr std::chrono::seconds kStartTimeout{10};

// For the calls that return an error number instead of setting errno.
void CheckResult(int result, const char* what) {
  if (result != 0) {
    ThrowSystemError(result, what);
  }
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    // A pipe's close frees the descriptor even when it reports an error, and
    // nothing written through a pipe is waiting for it.
    static_cast<void>(close(fd));
    fd = -1;
  }
}

// Both ends of a pipe, closed unless handed on: a failure part-way through
// starting a child leaves no descriptor open.
class Pipe {
 public:
  Pipe() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
      ThrowSystemError(errno, "pipe2");
    }
    read_ = ends[0];
    write_ = ends[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseIfOpen(read_);
    CloseIfOpen(write_);
  }

  int ReadEnd() const { return read_; }
  int WriteEnd() const { return write_; }
  int TakeReadEnd() { return std::exchange(read_, -1); }
  int TakeWriteEnd() { return std::exchange(write_, -1); }

 private:
  int read_ = -1;
  int write_ = -1;
};

// What posix_spawn does in the child before the program starts.
class SpawnActions {
 public:
  SpawnActions() {
    CheckResult(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions");
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }

  void Duplicate(int fd, int into) {
    CheckResult(posix_spawn_file_actions_adddup2(&actions_, fd, into), "posix_spawn_file_actions");
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// SIGPIPE blocked in this thread for as long as it lives, so that a write to
// a pipe nobody reads fails with EPIPE; the signal such a write raised is
// taken back before the thread's mask is restored. Other threads, the
// process's disposition and the children it starts keep theirs.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&sigpipe_);
    sigaddset(&sigpipe_, SIGPIPE);
    CheckResult(pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_), "pthread_sigmask");
    sigset_t pending;
    if (sigpending(&pending) != 0) {
      ThrowSystemError(errno, "sigpending");
    }
    // One raised before is not ours to take: signals of a kind do not queue.
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;
  // Setting back a mask this thread had cannot fail.
  ~SigpipeHeldBack() { static_cast<void>(pthread_sigmask(SIG_SETMASK, &previous_, nullptr)); }

  // A write that the reader left part-way raises SIGPIPE and yet returns
  // what it wrote, so this is asked after every write.
  void TakeRaised() const {
    if (pendingBefore_) {
      return;
    }
    const timespec now{};
    while (sigtimedwait(&sigpipe_, nullptr, &now) < 0) {
      if (errno == EAGAIN) {
        return;
      }
      if (errno != EINTR) {
        ThrowSystemError(errno, "sigtimedwait");
      }
    }
  }

 private:
  sigset_t sigpipe_{};
  sigset_t previous_{};
  bool pendingBefore_ = false;
};

// write(), except that a reader that has gone makes it fail with EPIPE.
ssize_t WriteToPipe(int fd, const char* data, std::size_t size) {
  const SigpipeHeldBack held;
  const ssize_t count = write(fd, data, size);
  const int error = errno;
  held.TakeRaised();
  errno = error;
  return count;
}

// Appends what fd has; false once it has ended.
bool Drain(int fd, std::string& into) {
  std::array<char, 4096> buffer{};
  const ssize_t count = read(fd, buffer.data(), buffer.size());
  if (count > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
  }
  if (count < 0 && errno != EINTR) {
    ThrowSystemError(errno, "read");
  }
  return count < 0;
}

// poll() that goes on waiting when a signal interrupts it.
int Poll(pollfd* watched, std::size_t count, int timeoutMilliseconds) {
  for (;;) {
    const int ready = poll(watched, count, timeoutMilliseconds);
    if (ready >= 0) {
      return ready;
    }
    if (errno != EINTR) {
      ThrowSystemError(errno, "poll");
    }
  }
}

}  // namespace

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

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
  Pipe in;
  Pipe out;
  Pipe err;
  SpawnActions actions;
  actions.Duplicate(in.ReadEnd(), STDIN_FILENO);
  actions.Duplicate(out.WriteEnd(), STDOUT_FILENO);
  actions.Duplicate(err.WriteEnd(), STDERR_FILENO);
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = MergedEnvironment(environment);
  pid_t pid = -1;
  CheckResult(posix_spawn(&pid, path.c_str(), actions.get(), nullptr, Pointers(argStrings).data(),
                          Pointers(envStrings).data()),
              path.c_str());
  pid_ = pid;
  input_ = in.TakeWriteEnd();
  output_ = out.TakeReadEnd();
  error_ = err.TakeReadEnd();
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    // A child of this process can always be killed and waited for; should
    // either fail, a destructor has nobody to tell.
    static_cast<void>(kill(pid_, SIGKILL));
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (int* fd : {&input_, &output_, &error_}) {
    CloseIfOpen(*fd);
  }
}

bool ChildProcess::CollectUntil(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(pendingOut_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output_, POLLIN, 0};
    if (left.count() <= 0 || Poll(&ready, 1, static_cast<int>(left.count())) == 0 ||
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

bool ChildProcess::ReadUntil(const std::string& marker, std::chrono::milliseconds timeout) {
  return CollectUntil([&marker](const std::string& out) { return out.ends_with(marker); }, timeout);
}

void ChildProcess::Write(const std::string& text) const {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = WriteToPipe(input_, text.data() + written, text.size() - written);
    if (count < 0 && errno != EINTR) {
      ThrowSystemError(errno, "write");
    }
    written += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
}

void ChildProcess::Signal(int signal) const {
  if (pid_ > 0 && kill(pid_, signal) != 0) {
    ThrowSystemError(errno, "kill");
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
  Poll(watched.data(), watched.size(), -1);
  return watched;
}

// A child that ends without reading all its input has simply not read it.
void ChildProcess::FeedInput(const std::string& input, std::size_t& written) {
  const ssize_t count = WriteToPipe(input_, input.data() + written, input.size() - written);
  if (count < 0 && errno != EINTR && errno != EPIPE) {
    ThrowSystemError(errno, "write");
  }
  written += count > 0 ? static_cast<std::size_t>(count) : 0;
  if ((count < 0 && errno == EPIPE) || written == input.size()) {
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
  pid_ = -1;
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  finished.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  finished.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Finished ChildProcess::Finish(const std::string& input) {
  Finished finished;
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
    child_.Signal(SIGKILL);
    const Finished failed = child_.Finish();
    throw std::runtime_error("owsim printed no terminal: " + failed.err);
  }
  slavePath_ = *line;
}

Finished OwsimProcess::Stop() {
  child_.Signal(SIGTERM);
  return child_.Finish();
}

}  // namespace harness
