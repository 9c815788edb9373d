// owmem holding a port on owsim's terminal: claimed while it runs, put back as
// it was found however it ends, given up when the device goes and taken again
// when the operator selects it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platforms/stream/termios/file_descriptor.h"
#include "tests/platforms/termios/controlling_session.h"
#include "tests/platforms/termios/pseudo_terminal.h"
#include "tests/platforms/termios/terminal_state.h"
#include "tests/posix/pty_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

using harness::ChildProcess;
using harness::Finished;
using harness::OwsimProcess;
using harness::RunToEnd;
using pty_sessions::Com2On;
using termios_platform::FileDescriptor;

constexpr std::chrono::seconds kPatience{20};

// owmem at its first menu, with COM2 on path.
class RunningOwmem {
 public:
  explicit RunningOwmem(const std::string& path) : child_(OWMEM_PROGRAM, {}, Com2On(path)) {
    EXPECT_TRUE(child_.ReadUntil(kMenu, kPatience));
  }

  ChildProcess& child() { return child_; }

 private:
  ChildProcess child_;
};

FileDescriptor Observe(const std::string& path) {
  FileDescriptor observer{open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)};
  EXPECT_TRUE(observer.IsOpen()) << path;
  return observer;
}

struct EndingCase {
  const char* name;
  int signal;  // 0: the Exit command
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
  *out << ending.name;
}

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

// However owmem ends, the terminal has its settings back and nobody claims it.
TEST_P(EndingTest, PutsThePortBackAsItWasFound) {
  OwsimProcess owsim(OWSIM_PROGRAM, {});
  const FileDescriptor observer = Observe(owsim.SlavePath());
  const std::string found = termios_platform::TerminalSettingsText(observer.get());
  ASSERT_FALSE(termios_platform::HeldExclusively(observer.get()));

  RunningOwmem owmem(owsim.SlavePath());
  EXPECT_NE(termios_platform::TerminalSettingsText(observer.get()), found);
  EXPECT_TRUE(termios_platform::HeldExclusively(observer.get()));
  EXPECT_FALSE(termios_platform::Lockable(observer.get()));

  Finished finished;
  if (GetParam().signal != 0) {
    owmem.child().Signal(GetParam().signal);
    finished = owmem.child().Finish();
    EXPECT_EQ(finished.signal, GetParam().signal);
  } else {
    finished = owmem.child().Finish("7\n");
    EXPECT_EQ(finished.status, 0);
  }
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(termios_platform::TerminalSettingsText(observer.get()), found);
  EXPECT_FALSE(termios_platform::HeldExclusively(observer.get()));
  EXPECT_TRUE(termios_platform::Lockable(observer.get()));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingTest,
                         ::testing::Values(EndingCase{"Exit", 0}, EndingCase{"Interrupt", SIGINT},
                                           EndingCase{"Terminate", SIGTERM},
                                           EndingCase{"HangUp", SIGHUP},
                                           EndingCase{"BrokenPipe", SIGPIPE}),
                         [](const ::testing::TestParamInfo<EndingCase>& ending) {
                           return ending.param.name;
                         });

// A second owmem on the port finds it taken, says so once, and runs without it.
TEST(PortInUseTest, IsAbsentForASecondProgram) {
  OwsimProcess owsim(OWSIM_PROGRAM, {});
  RunningOwmem first(owsim.SlavePath());
  const Finished second = RunToEnd(OWMEM_PROGRAM, {}, Com2On(owsim.SlavePath()), "7\n");
  EXPECT_EQ(second.err, "COM2: " + owsim.SlavePath() + ": in use by another program\n");
  EXPECT_EQ(second.out.rfind("TouchReset:  4 no com port found\n", 0), 0u) << second.out;
  EXPECT_EQ(first.child().Finish("7\n").status, 0);
}

// owmem run to its end in a session of its own whose controlling terminal is
// terminal, as from a shell there, with empty standard input; its outputs
// are kept in folder.
Finished RunInSessionOn(const std::string& terminal, const std::vector<std::string>& environment,
                        const ScratchDirectory& folder) {
  const std::string out = folder.Path() / "out";
  const std::string err = folder.Path() / "err";
  std::vector<std::string> entries = harness::MergedEnvironment(environment);
  const std::vector<char*> envp = harness::Pointers(entries);
  std::string program = OWMEM_PROGRAM;
  char* const argv[] = {program.data(), nullptr};
  const pid_t child = fork();
  if (child == 0) {
    if (!termios_platform::ControlFrom(terminal)) {
      _exit(125);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || outFd < 0 || errFd < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 ||
        dup2(errFd, 2) < 0) {
      _exit(126);
    }
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  Finished finished;
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  finished.out = ReadFile(out);
  finished.err = ReadFile(err);
  return finished;
}

// A terminal someone works on is no adapter: one that a shell controls from,
// or owmem's own, also under the name /dev/tty. It is said as every absent
// port is, and left as it was found.
TEST(ControllingTerminalTest, IsAbsentWithItsReasonAndLeftAlone) {
  const termios_platform::PseudoTerminal line;
  const std::string found = termios_platform::TerminalSettingsText(line.master());
  const ScratchDirectory folder;
  {
    const termios_platform::ControllingSession shell(line.SlavePath());
    const Finished finished = RunToEnd(OWMEM_PROGRAM, {}, Com2On(line.SlavePath()), "7\n");
    std::string command = ReadFile("/proc/" + std::to_string(shell.Pid()) + "/comm");
    command.pop_back();
    EXPECT_EQ(finished.err, "COM2: " + line.SlavePath() + ": the controlling terminal of process " +
                                std::to_string(shell.Pid()) + " (" + command +
                                "), not an adapter\n");
    EXPECT_EQ(finished.out.rfind("TouchReset:  4 no com port found\n", 0), 0u) << finished.out;
  }
  const Finished own = RunInSessionOn(line.SlavePath(), Com2On("/dev/tty"), folder);
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.err, "COM2: /dev/tty: this program's own terminal, not an adapter\n");
  EXPECT_EQ(own.out.rfind("TouchReset:  4 no com port found\n", 0), 0u) << own.out;
  EXPECT_EQ(termios_platform::TerminalSettingsText(line.master()), found);
}

// A converter pulled out and plugged in again: owsim ended and started again
// on the same path. The failure is said once; selecting the port takes it
// again, and from then on the session is the healthy one.
TEST(ReconnectTest, APortThatFailedComesBackWhenSelected) {
  const ScratchDirectory folder;
  const std::string path = folder.Path() / "com2";
  std::optional<OwsimProcess> owsim;
  owsim.emplace(OWSIM_PROGRAM, std::vector<std::string>{"--link", path});
  RunningOwmem owmem(path);
  owsim.reset();
  owmem.child().Write("1\n");
  ASSERT_TRUE(owmem.child().ReadUntil(kMenu, kPatience));
  owsim.emplace(OWSIM_PROGRAM, std::vector<std::string>{"--link", path});
  const std::string again = "6 2\n1\n7\n";
  const Finished finished = owmem.child().Finish(again);
  owsim.reset();

  EXPECT_EQ(finished.status, 0);
  // The failure is said once, and the dump on the failed port that none of
  // its bytes got an echo.
  const std::string dumpWithoutEcho = "COM2: 141 of 141 bytes got no echo in time\n";
  EXPECT_EQ(finished.err.rfind("COM2: " + path + ": ", 0), 0u) << finished.err;
  EXPECT_EQ(finished.err.find('\n') + 1, finished.err.size() - dumpWithoutEcho.size())
      << finished.err;
  EXPECT_TRUE(finished.err.ends_with(dumpWithoutEcho)) << finished.err;
  // From the port selection on, as on the simulated PC.
  const Finished healthy = RunToEnd(OWMEM_SIM_PROGRAM, {}, {}, again);
  const std::string selection = "COM port number (1,2):";
  const std::string expected = healthy.out.substr(healthy.out.find(selection));
  ASSERT_GE(finished.out.size(), expected.size());
  EXPECT_EQ(finished.out.substr(finished.out.size() - expected.size()), expected);
}

// Behind a USB converter's default latency timer every echo comes 16 ms late
// at the earliest: one round trip a byte still gives the healthy session.
TEST(LatencyTest, SixteenMillisecondsGiveTheHealthyTranscript) {
  const std::string session = "2 10 ab\n1\n7\n";
  const Finished expected = RunToEnd(OWMEM_SIM_PROGRAM, {}, {}, session);
  OwsimProcess owsim(OWSIM_PROGRAM, {"--pace", "--latency", "16"});
  const Finished actual = RunToEnd(OWMEM_PROGRAM, {}, Com2On(owsim.SlavePath()), session);
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.status, expected.status);
}

}  // namespace
