// What the termios build adds to the COM table: its default devices, the
// kernel's console list, and which paths lead to one terminal.
#include "platforms/stream/termios/terminal_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/platforms/termios/pseudo_terminal.h"
#include "tests/support/temporary_files.h"

namespace termios_platform {

namespace {

// The text follows the layout of the kernel's console list: a device name, its operations, its
// flags and its device number. The names come without /dev/, while the cases below ask with full
// paths.
const std::string kConsoleOnTtyS0 =
    "tty0                 -WU (EC p  )    4:1\n"
    "ttyS0                -W- (E  p a)    4:64\n";

TerminalSystem WithConsoles(const std::string& consoles) {
  // The lambda keeps its own copy of the text. A caller's "" becomes a temporary string that is
  // gone once the statement building the system ends, so a captured reference would dangle by the
  // time the list is read.
  return TerminalSystem([consoles] { return consoles; }, kNoSysfs);
}

TEST(TerminalSystemTest, TheDefaultDevicesAreTheBuiltInPorts) {
  const TerminalSystem system = WithConsoles("");
  // Port numbers start at 1 and ttyS numbers at 0, so port 4 is ttyS3.
  EXPECT_EQ(system.DefaultDevice(1), "/dev/ttyS0");
  EXPECT_EQ(system.DefaultDevice(4), "/dev/ttyS3");
}

struct ConsoleCase {
  const char* name;
  std::string consoles;
  std::string device;
  bool console;
};

void PrintTo(const ConsoleCase& console, std::ostream* out) {
  *out << console.name;
}

class ConsoleListTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleListTest, NamesTheConsolesDevices) {
  EXPECT_EQ(WithConsoles(GetParam().consoles).IsSystemConsole(GetParam().device),
            GetParam().console);
}

// ttyS1 is a prefix of the listed ttyS10, so the whole name has to match. /tmp/ttyS0 ends in a
// listed name but lies outside /dev, so the last path component alone does not decide either. An
// empty list makes no device a console.
INSTANTIATE_TEST_SUITE_P(
    Lists, ConsoleListTest,
    ::testing::Values(ConsoleCase{"Listed", kConsoleOnTtyS0, "/dev/ttyS0", true},
                      ConsoleCase{"NotListed", kConsoleOnTtyS0, "/dev/ttyS1", false},
                      ConsoleCase{"ANameThatOnlyBeginsAlike",
                                  "ttyS10               -W- (E  p a)    4:74\n", "/dev/ttyS1",
                                  false},
                      ConsoleCase{"OutsideDev", kConsoleOnTtyS0, "/tmp/ttyS0", false},
                      ConsoleCase{"NoConsoleList", "", "/dev/ttyS0", false}),
    [](const ::testing::TestParamInfo<ConsoleCase>& console) { return console.param.name; });

// Both pseudo-terminals stay open throughout, so their slaves are two different devices.
TEST(TerminalSystemTest, APathAndALinkToItNameOneDevice) {
  const PseudoTerminal line;
  const PseudoTerminal other;
  const ScratchDirectory folder;
  const std::filesystem::path link = folder.Path() / "adapter";
  std::filesystem::create_symlink(line.SlavePath(), link);
  const TerminalSystem system = WithConsoles("");
  EXPECT_TRUE(system.NameOneDevice(line.SlavePath(), line.SlavePath()));
  EXPECT_TRUE(system.NameOneDevice(link.string(), line.SlavePath()));
  EXPECT_FALSE(system.NameOneDevice(link.string(), other.SlavePath()));
  // Two paths that lead nowhere are not one device: a failed lookup on both sides must not count
  // as a match.
  EXPECT_FALSE(system.NameOneDevice("/nonexistent/owmem-com1", "/nonexistent/owmem-com2"));
}

TEST(TerminalSystemTest, OpensATerminalByItsPath) {
  const PseudoTerminal line;
  TerminalSystem system = WithConsoles("");
  const stream_platform::OpenedDevice opened = system.Open(line.SlavePath());
  ASSERT_TRUE(opened.device) << opened.absentReason;
  EXPECT_EQ(opened.device->Failure(), "");
  EXPECT_EQ(system.Open("/nonexistent/owmem-com2").absentReason, "No such file or directory");
}

}  // namespace

}  // namespace termios_platform
