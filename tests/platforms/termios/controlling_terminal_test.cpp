// Which terminal a process controls from, as /proc/PID/stat says it: the
// line read field by field, and a staged /proc looked through.
#include "platforms/stream/termios/controlling_terminal.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

}  // namespace

}  // namespace termios_platform
