/*
 * Starts a program with its standard streams on three pipes and gathers what it prints into two
 * buffers. Collect is the one step that reads: ReadUntil and Finish both loop on it, so error
 * output is drained even while a prompt is awaited. A descriptor of -1 marks a closed stream and a
 * pid_ of -1 a child already reaped, and the destructor relies on both.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace {

void ClosePipeEnd(int& descriptor) {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
  }
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    read = ends[0];
    write = ends[1];
  }
};

// Appends what is available on descriptor to text; false at its end.
bool Drain(int& descriptor, std::string& text) {
  char buffer[4096];
  const ssize_t count = read(descriptor, buffer, sizeof buffer);
  if (count > 0) {
    text.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
  if (count < 0 && errno == EINTR) {
    return true;
  }
  // End of file and errors other than EINTR end here; the -1 lands in the caller's member, and
  // poll ignores negative descriptors.
  ClosePipeEnd(descriptor);
  return false;
}

}  // namespace

Program::Program(const std::string& path, const std::vector<std::string>& environment) {
  Pipe in;
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

  // The given entries go ahead of the inherited ones and nothing is removed, so a name in both
  // appears twice, the given value first.
  std::vector<std::string> entries(environment);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : entries) {
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};

  const int result = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With its own copy of a write end open, this process would never see the end of the child's
  // output.
  close(in.read);
  close(out.write);
  close(err.write);
  input_ = in.write;
  output_ = out.read;
  error_ = err.read;
  if (result != 0) {
    throw std::runtime_error("cannot start " + path);
  }
}

Program::~Program() {
  ClosePipeEnd(input_);
  ClosePipeEnd(output_);
  ClosePipeEnd(error_);
  // After Finish has reaped the child, its number may belong to another process and must not be
  // signalled.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void Program::Write(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = write(input_, text.data() + done, text.size() - done);
    if (count < 0 && errno != EINTR) {
      throw std::runtime_error("write to the program failed");
    }
    // A partial write advances by what was taken; an interrupted one adds 0 and is tried again.
    done += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
}

void Program::CloseInput() {
  ClosePipeEnd(input_);
}

bool Program::Collect(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  const int ready = poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready <= 0) {
    return ready < 0 && errno == EINTR;
  }
  bool open = false;
  // Any event counts, not just POLLIN: a hang-up without data must reach the read that finds the
  // end.
  if (fds[0].revents != 0) {
    open = Drain(output_, out_) || open;
  }
  if (fds[1].revents != 0) {
    open = Drain(error_, err_) || open;
  }
  return open || output_ >= 0 || error_ >= 0;
}

bool Program::ReadUntil(const std::string& marker, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!out_.ends_with(marker)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a spent deadline returns first.
    if (left.count() <= 0 || output_ < 0 || !Collect(left)) {
      return out_.ends_with(marker);
    }
  }
  return true;
}

int Program::Finish() {
  CloseInput();
  // The 60 seconds bound one silent wait, not the whole run: each arrival starts them anew.
  while ((output_ >= 0 || error_ >= 0) && Collect(std::chrono::seconds(60))) {
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) {
    return -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
