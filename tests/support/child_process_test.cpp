// The harness runs children without changing this process: a child that stops
// reading costs an EPIPE, not SIGPIPE, and a failed start leaves nothing open.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

using harness::ChildProcess;
using harness::Finished;
using std::chrono::seconds;

// SIGPIPE as this process had it before any child: default, not blocked, not pending.
void ExpectSigpipeUntouched() {
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  sigset_t mask;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(ChildProcessTest, InputAChildLeavesUnreadIsDropped) {
  const std::string input(std::size_t{1} << 20, 'x');
  const Finished child = harness::RunToEnd("/bin/sh", {"-c", "exit 3"}, {}, input);
  EXPECT_EQ(child.status, 3);
  ExpectSigpipeUntouched();
}

TEST(ChildProcessTest, WritingToAChildThatClosedItsInputThrows) {
  ChildProcess child("/bin/sh", {"-c", "exec 0<&-; echo closed"}, {});
  ASSERT_EQ(child.ReadLine(seconds(10)), "closed");
  try {
    child.Write("x");
    ADD_FAILURE() << "the write succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EPIPE);
  }
  EXPECT_EQ(child.Finish().status, 0);
  ExpectSigpipeUntouched();
}

std::size_t OpenDescriptors() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The highest descriptor that pipes made now would get.
int HighestEndOf(int pipes) {
  std::array<std::array<int, 2>, 3> made{};
  int highest = -1;
  for (int i = 0; i < pipes; ++i) {
    auto& ends = made.at(static_cast<std::size_t>(i));
    EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    highest = std::max({highest, ends[0], ends[1]});
  }
  for (int i = 0; i < pipes; ++i) {
    for (const int fd : made.at(static_cast<std::size_t>(i))) {
      close(fd);
    }
  }
  return highest;
}

// Starting a child while no more than limit descriptors can be open. The
// undefined-behaviour sanitizer opens a pipe of its own the first time it
// checks an object of a type, so the failure's type is met once before the
// limit and the failure itself looked at only after it.
std::exception_ptr StartWithDescriptorLimit(rlim_t limit) {
  const std::system_error typeMetBefore(EMFILE, std::generic_category(), "pipe2");
  EXPECT_EQ(typeMetBefore.code().value(), EMFILE);
  rlimit saved{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = limit;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::exception_ptr failure;
  try {
    const ChildProcess child("/bin/sh", {"-c", "exit 0"}, {});
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  return failure;
}

// The child needs three pipes; with room for only one or two, none is left.
TEST(ChildProcessTest, AStartThatRunsOutOfDescriptorsLeavesNoneOpen) {
  for (const int pipesThatFit : {1, 2}) {
    SCOPED_TRACE(pipesThatFit);
    const std::size_t before = OpenDescriptors();
    const std::exception_ptr failure =
        StartWithDescriptorLimit(static_cast<rlim_t>(HighestEndOf(pipesThatFit)) + 1);
    ASSERT_TRUE(failure) << "the child started";
    try {
      std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), EMFILE);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
