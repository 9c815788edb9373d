// The built programs with their standard streams closed, full, unreadable or
// on a pipe that nobody reads, set up by a shell's redirections.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/platforms/termios/pseudo_terminal.h"
#include "tests/support/child_process.h"

namespace {

using harness::Finished;

// program run by a shell with redirection applied to its streams.
Finished RunRedirected(const std::string& program, const std::string& redirection,
                       const std::vector<std::string>& environment, const std::string& input) {
  return harness::RunToEnd("/bin/sh", {"-c", "exec " + program + " " + redirection}, environment,
                           input);
}

struct StreamCase {
  const char* name;
  const char* redirection;
  const char* typed;
  int status;
  const char* err;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

// A failed write or read is said once, in the program's own name, and ends the
// run with status 1 at the next menu; a refused Load or Save is no such failure.
TEST_P(StreamTest, EndsWithItsStatusAndSaysWhy) {
  const StreamCase& c = GetParam();
  const Finished program = RunRedirected(OWMEM_SIM_PATH, c.redirection, {}, c.typed);
  EXPECT_EQ(program.signal, 0);
  EXPECT_EQ(program.status, c.status);
  EXPECT_EQ(program.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StreamTest,
    ::testing::Values(
        StreamCase{"OutputFull", ">/dev/full", "1\n7\n", 1,
                   "owmem-sim: write error: No space left on device\n"},
        StreamCase{"HelpToAFullDisk", "--help >/dev/full", "", 1,
                   "owmem-sim: write error: No space left on device\n"},
        StreamCase{"VersionToAFullDisk", "--version >/dev/full", "", 1,
                   "owmem-sim: write error: No space left on device\n"},
        StreamCase{"OutputClosed", ">&-", "7\n", 1,
                   "owmem-sim: write error: Bad file descriptor\n"},
        StreamCase{"InputADirectory", "</", "", 1, "owmem-sim: read error: Is a directory\n"},
        StreamCase{"InputClosed", "<&-", "", 1, "owmem-sim: read error: Bad file descriptor\n"},
        StreamCase{"RefusedLoad", "", "4 /nonexistent/owmem-image\n7\n", 0,
                   "/nonexistent/owmem-image: No such file or directory\n"},
        StreamCase{"RefusedSave", "", "5 /nonexistent/owmem-folder/image\n7\n", 0,
                   "/nonexistent/owmem-folder/image: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<StreamCase>& c) { return std::string(c.param.name); });

// As in "owmem | head": the pipe's reader is gone before the program writes.
TEST(BrokenPipeTest, OutputToAPipeNobodyReadsEndsWithSigpipe) {
  std::array<int, 2> pipeEnds{};
  ASSERT_EQ(pipe2(pipeEnds.data(), O_CLOEXEC), 0);
  close(pipeEnds[0]);
  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  // A shell starts the program with SIGPIPE at its default.
  posix_spawnattr_t attributes{};
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::string path = OWMEM_SIM_PATH;
  std::array<char*, 2> argv{path.data(), nullptr};
  pid_t child = -1;
  const int started =
      posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeEnds[1]);
  ASSERT_EQ(started, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

struct ClosedCase {
  const char* name;
  const char* redirection;
  int status;
  const char* err;
};

void PrintTo(const ClosedCase& c, std::ostream* os) {
  *os << c.name;
}

class ClosedDescriptorTest : public ::testing::TestWithParam<ClosedCase> {};

// The number under which process pid holds path open, once it does.
std::optional<int> DescriptorOf(pid_t pid, const std::string& path) {
  constexpr auto kPatience = std::chrono::seconds(20);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code gone;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, gone)) {
      std::error_code closed;
      if (std::filesystem::read_symlink(entry.path(), closed) == path) {
        return std::stoi(entry.path().filename().string());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// With a standard descriptor closed, the serial port would open under its
// number: the operator's input read from the line, or the console's text sent
// onto it. The port gets a number of its own (it is held from start-up on,
// which waits for echoes that never come), and a closed standard input or
// output ends the run as a failed one.
TEST_P(ClosedDescriptorTest, NoPortTakesTheNumberOfAClosedStandardStream) {
  const termios_platform::PseudoTerminal line;
  const std::vector<std::string> ports{
      "OWMEM_COM1=/nonexistent/owmem-com1", "OWMEM_COM2=" + line.SlavePath(),
      "OWMEM_COM3=/nonexistent/owmem-com3", "OWMEM_COM4=/nonexistent/owmem-com4"};
  harness::ChildProcess program(
      "/bin/sh", {"-c", std::string("exec ") + OWMEM_PATH + " " + GetParam().redirection}, ports);
  const std::optional<int> port = DescriptorOf(program.Pid(), line.SlavePath());
  const Finished finished = program.Finish();
  ASSERT_TRUE(port.has_value()) << "the port was never opened";
  EXPECT_GT(*port, 2);
  EXPECT_EQ(finished.status, GetParam().status);
  EXPECT_EQ(finished.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ClosedDescriptorTest,
    ::testing::Values(ClosedCase{"Input", "<&-", 1, "owmem: read error: Bad file descriptor\n"},
                      ClosedCase{"Output", ">&-", 1, "owmem: write error: Bad file descriptor\n"},
                      ClosedCase{"Error", "2>&-", 0, ""}),
    [](const ::testing::TestParamInfo<ClosedCase>& c) { return std::string(c.param.name); });

}  // namespace
