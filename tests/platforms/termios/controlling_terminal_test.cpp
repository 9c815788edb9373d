// Which terminal a process controls from, as /proc/PID/stat says it: the
// line read field by field, and a staged /proc looked through; which terminal
// a name that stands for another is, as the system says it.
#include "platforms/stream/termios/controlling_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/platforms/termios/controlling_session.h"
#include "tests/platforms/termios/pseudo_terminal.h"
#include "tests/support/temporary_files.h"

namespace termios_platform {

namespace {

// A stat line of a process with the given command and tty_nr.
std::string StatLine(const std::string& command, const std::string& terminal) {
  return "4242 (" + command + ") S 1 4242 4242 " + terminal + " 4242 4194560 1331 0 0 0 2 1";
}

TEST(ControllingTerminalTest, IsTheDeviceThatTtyNrEncodes) {
  struct Case {
    std::string line;
    std::optional<dev_t> terminal;
  };
  // pts 3 is 136:3 (0x8803); pts 300 keeps its minor's high bits above the major.
  const Case cases[] = {
      {StatLine("bash", "34819"), makedev(136, 3)},
      {StatLine("bash", std::to_string(44 | 136 << 8 | 256 << 12)), makedev(136, 300)},
      {StatLine("agetty", std::to_string(4 << 8 | 65)), makedev(4, 65)},
      {StatLine("a (b) c", "34819"), makedev(136, 3)},
      {StatLine("sshd", "0"), std::nullopt},
      {"4242 (cut", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControllingTerminalOf(c.line), c.terminal) << c.line;
  }
}

TEST(ControllingTerminalTest, NamesTheProcessThatControlsFromTheTerminal) {
  const ScratchDirectory proc;
  const auto stage = [&proc](const std::string& entry, const std::string& line) {
    std::filesystem::create_directories(proc.Path() / entry);
    std::ofstream(proc.Path() / entry / "stat") << line << "\n";
  };
  stage("1", StatLine("init", "0"));
  stage("17", StatLine("getty", std::to_string(4 << 8 | 65)));
  stage("self", StatLine("bash", "34819"));
  stage("902", StatLine("my (shell)", "34819"));
  // A name chosen to clear the screen of whoever reads it.
  stage("904", StatLine("\x1b[2J\x07ok\x7f", std::to_string(4 << 8 | 66)));
  std::filesystem::create_directories(proc.Path() / "903");  // ended meanwhile: no stat

  const std::optional<ControllingProcess> shell =
      ProcessControlledFrom(makedev(136, 3), proc.Path().string());
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->pid, 902);
  EXPECT_EQ(shell->command, "my (shell)");
  EXPECT_EQ(ProcessControlledFrom(makedev(4, 65), proc.Path().string())->pid, 17);
  EXPECT_EQ(ProcessControlledFrom(makedev(4, 66), proc.Path().string())->command, "?[2J?ok?");
  EXPECT_FALSE(ProcessControlledFrom(makedev(136, 4), proc.Path().string()));
  EXPECT_FALSE(ProcessControlledFrom(makedev(136, 3), "/nonexistent/owmem-proc"));
}

// A getty on the serial console's port and one on the second virtual console,
// reached by their own nodes and by the nodes that stand for them.
TEST(SomeonesConsoleTest, IsTheTerminalBehindTheNodeThatAProcessControlsFrom) {
  const ScratchDirectory proc;
  std::filesystem::create_directories(proc.Path() / "17");
  std::ofstream(proc.Path() / "17" / "stat") << StatLine("agetty", std::to_string(4 << 8 | 64));
  std::filesystem::create_directories(proc.Path() / "18");
  std::ofstream(proc.Path() / "18" / "stat") << StatLine("getty", std::to_string(4 << 8 | 2));
  struct Case {
    const char* name;
    dev_t node;
    dev_t behind;
    std::string reason;
  };
  const std::string serialGetty = "the controlling terminal of process 17 (agetty), not an adapter";
  const std::string consoleGetty = "the controlling terminal of process 18 (getty), not an adapter";
  const Case cases[] = {
      {"the port itself", makedev(4, 64), makedev(4, 64), serialGetty},
      {"/dev/console on that port", makedev(5, 1), makedev(4, 64), serialGetty},
      {"/dev/tty0 on the second console", makedev(4, 0), makedev(4, 2), consoleGetty},
      {"/dev/console on a port no one controls from", makedev(5, 1), makedev(4, 65), ""},
      {"another port", makedev(4, 65), makedev(4, 65), ""},
      {"/dev/tty", makedev(5, 0), makedev(136, 3), "this program's own terminal, not an adapter"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SomeonesConsole(c.node, c.behind, proc.Path().string()), c.reason) << c.name;
  }
}

TEST(TerminalBehindTest, OfATerminalOpenedByItsOwnNodeIsThatTerminal) {
  const PseudoTerminal line;
  const int fd = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(fstat(fd, &status), 0);
  EXPECT_EQ(TerminalBehind(fd, status.st_rdev), status.st_rdev);
  close(fd);
}

// /dev/tty stands for the terminal that its opener controls from, as
// /dev/console stands for the system's console; the node that stands for it
// says which only through the system.
TEST(TerminalBehindTest, OfANodeThatStandsForAnotherTerminalIsThatOne) {
  const PseudoTerminal line;
  struct stat slave {};
  ASSERT_EQ(stat(line.SlavePath().c_str(), &slave), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!ControlFrom(line.SlavePath())) {
      _exit(2);
    }
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct stat alias {};
    if (fd < 0 || fstat(fd, &alias) != 0 || alias.st_rdev == slave.st_rdev) {
      _exit(3);
    }
    _exit(TerminalBehind(fd, alias.st_rdev) == slave.st_rdev ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "2: no session on the terminal; 3: /dev/tty is not its own node; 1: not the terminal";
}

}  // namespace

}  // namespace termios_platform
