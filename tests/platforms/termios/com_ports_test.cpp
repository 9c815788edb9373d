// The COM table's rules, with devices staged on pseudo-terminals: no test
// opens the path it names.
#include "platforms/stream/termios/com_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/platforms/termios/pseudo_terminal.h"

namespace termios_platform {

namespace {

// Gives ComPorts its environment, openings, console list and reports from members, while the
// devices it gets are real termios devices on pseudo-terminals. The path a test names is only a
// key for staging and for the log.
class ComPortsTest : public ::testing::Test {
 protected:
  // The functions capture the fixture, so a test can change the members between two calls on the
  // ports, as when an absent device turns up.
  ComPorts MakePorts() {
    return ComPorts{[this](const char* name) {
                      const auto found = environment.find(name);
                      return found == environment.end() ? nullptr : found->second.c_str();
                    },
                    [this](const std::string& path) { return Stage(path); },
                    [this] { return consoles; },
                    [this](const std::string& line) { reports.push_back(line); }};
  }

  // Opens a fresh pseudo-terminal for path, or finds it absent as staged.
  OpenedDevice Stage(const std::string& path) {
    // The path asked for is logged, not that of the pseudo-terminal, and failed attempts are
    // included.
    opened.push_back(path);
    if (const auto reason = absent.find(path); reason != absent.end()) {
      return {nullptr, reason->second, 0};
    }
    // Kept in the fixture so that the other end stays there while the ports use the device. The
    // latest opening is lines.back(), which the tests use to answer, hang up or read what was
    // sent.
    lines.push_back(std::make_unique<PseudoTerminal>());
    // The second path keeps the host's own sysfs out of the result; an I/O port comes from
    // kernelIoPorts below instead.
    OpenedDevice device = SerialDevice::Open(lines.back()->SlavePath(), "/nonexistent/owmem-sysfs");
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(device.device) << device.absentReason;
    if (const auto port = kernelIoPorts.find(path); port != kernelIoPorts.end()) {
      device.kernelIoPort = port->second;
    }
    return device;
  }

  std::map<std::string, std::string> environment;
  // The text of the kernel's console list; empty stands for no list.
  std::string consoles;
  std::map<std::string, std::string> absent;
  std::map<std::string, std::uint16_t> kernelIoPorts;
  std::vector<std::unique_ptr<PseudoTerminal>> lines;
  std::vector<std::string> opened;
  std::vector<std::string> reports;
};

TEST_F(ComPortsTest, PathComesFromTheVariableElseTheBuiltInPort) {
  // The empty variable for port 3 counts as not set.
  environment = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM3", ""}};
  const ComPorts ports = MakePorts();
  EXPECT_EQ(ports.DevicePath(1), "/dev/ttyUSB0");
  EXPECT_EQ(ports.DevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(ports.DevicePath(3), "/dev/ttyS2");
  EXPECT_EQ(ports.DevicePath(4), "/dev/ttyS3");
  EXPECT_TRUE(opened.empty());
}

TEST_F(ComPortsTest, OpensOnceWhileThePortWorks) {
  environment = {{"OWMEM_COM2", "/dev/ttyUSB1"}};
  ComPorts ports = MakePorts();
  // Base does not open the port; only Open does.
  EXPECT_EQ(ports.Base(2), 0);
  EXPECT_EQ(ports.Open(2), 0x2F8);
  EXPECT_EQ(ports.Open(2), 0x2F8);
  EXPECT_EQ(ports.Base(2), 0x2F8);
  EXPECT_EQ(ports.Base(1), 0);
  EXPECT_EQ(opened, std::vector<std::string>{"/dev/ttyUSB1"});
  EXPECT_TRUE(reports.empty());
}

TEST_F(ComPortsTest, NumbersOutsideOneToFourOpenNothing) {
  ComPorts ports = MakePorts();
  std::vector<ReceivedByte> into(1);
  for (const std::uint8_t number : {std::uint8_t{0}, std::uint8_t{5}}) {
    EXPECT_EQ(ports.Open(number), 0);
    EXPECT_EQ(ports.Base(number), 0);
    // The deadline is the present, so even a read that got through would not hold the test up.
    EXPECT_EQ(ports.Read(number, into, ports.Now()), 0u);
  }
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(ComPortsTest, BasesAreConventionalUnlessTheKernelKnowsThePort) {
  // Put in place of whatever the opening found; the paths not named here get their conventional
  // bases.
  kernelIoPorts = {{"/dev/ttyS2", 0x3220}};
  ComPorts ports = MakePorts();
  EXPECT_EQ(ports.Open(1), 0x3F8);
  EXPECT_EQ(ports.Open(2), 0x2F8);
  EXPECT_EQ(ports.Open(3), 0x3220);
  EXPECT_EQ(ports.Open(4), 0x2E8);
}

TEST_F(ComPortsTest, ABaseTakenAlreadyLeavesTheLaterPortAbsent) {
  // 0x2F8 is COM2's conventional base, so COM1 has it first and COM2 must give way.
  kernelIoPorts = {{"/dev/ttyS0", 0x2F8}};
  ComPorts ports = MakePorts();
  EXPECT_EQ(ports.Open(1), 0x2F8);
  EXPECT_EQ(ports.Open(2), 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{"COM2: /dev/ttyS1: its base 0x2f8 is already COM1's"});
}

TEST_F(ComPortsTest, ADeviceAlreadyOpenAsAnotherPortLeavesTheLaterPortAbsent) {
  environment = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM2", "/dev/ttyUSB0"}};
  ComPorts ports = MakePorts();
  EXPECT_EQ(ports.Open(1), 0x3F8);
  EXPECT_EQ(ports.Open(2), 0);
  // One entry: the second port was turned down without a second opening.
  EXPECT_EQ(opened, std::vector<std::string>{"/dev/ttyUSB0"});
  EXPECT_EQ(reports, std::vector<std::string>{"COM2: /dev/ttyUSB0: the same device as COM1"});
}

// Selected again, an absent port is looked for again (it may have been
// plugged in since), but the same reason is not said twice.
TEST_F(ComPortsTest, AnAbsentPortIsReportedOnceAndLookedForOnEachSelection) {
  absent = {{"/dev/ttyS2", "No such file or directory"}};
  ComPorts ports = MakePorts();
  EXPECT_EQ(ports.Open(3), 0);
  EXPECT_EQ(ports.Open(3), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"/dev/ttyS2", "/dev/ttyS2"}));
  EXPECT_EQ(reports, std::vector<std::string>{"COM3: /dev/ttyS2: No such file or directory"});
  absent.clear();
  EXPECT_EQ(ports.Open(3), 0x3E8);
}

// A converter unplugged: reported once, absent, and back once selected again.
TEST_F(ComPortsTest, AFailedPortIsReportedOnceAndOpenedAfreshWhenSelected) {
  ComPorts ports = MakePorts();
  ASSERT_EQ(ports.Open(2), 0x2F8);
  lines.back()->Hangup();
  std::vector<ReceivedByte> into(1);
  // An hour away, so the reads below can end soon only because the loss is noticed; a read that
  // missed it would sit until the deadline.
  const SerialTime farOff = ports.Now() + std::chrono::hours(1);
  EXPECT_EQ(ports.Read(2, into, farOff), 0u);
  EXPECT_EQ(ports.Base(2), 0);
  // Dropped without a further report, as the port is already known to be lost.
  ports.Write(2, std::vector<std::uint8_t>{0xF0});
  EXPECT_EQ(ports.Read(2, into, farOff), 0u);
  EXPECT_EQ(reports, std::vector<std::string>{"COM2: /dev/ttyS1: the device hung up"});

  EXPECT_EQ(ports.Open(2), 0x2F8);
  EXPECT_EQ(opened.size(), 2u);
  ports.Write(2, std::vector<std::uint8_t>{0xF0});
  // lines.back() is now the second pseudo-terminal, so the byte went to the new device and not to
  // the one that hung up.
  EXPECT_EQ(lines.back()->ReadSent(1), std::vector<std::uint8_t>{0xF0});
  EXPECT_EQ(reports.size(), 1u);
}

// The bytes asked for, read against the table's clock: the wait ends at the
// deadline, and what is there by then is given.
TEST_F(ComPortsTest, ReadWaitsUntilTheDeadline) {
  ComPorts ports = MakePorts();
  ASSERT_EQ(ports.Open(2), 0x2F8);
  // One byte for a read of two: the read cannot be filled, so it has to wait out its deadline and
  // then give the one it has.
  lines.back()->Answer({0x42});
  const SerialTime deadline = ports.Now() + std::chrono::milliseconds(110);
  std::vector<ReceivedByte> into(2);
  EXPECT_EQ(ports.Read(2, into, deadline), 1u);
  const SerialTime end = ports.Now();
  EXPECT_GE(end, deadline);
  // The lower bound is exact; the upper one leaves a second of slack for a busy machine while
  // still catching a read that runs on.
  EXPECT_LT(end - deadline, std::chrono::seconds(1));
  EXPECT_EQ(into[0], (ReceivedByte{0x42, false}));
}

struct ConsoleCase {
  const char* name;
  // The console list as the kernel would give it, copied into the fixture before the port is
  // opened.
  std::string consoles;
  std::map<std::string, std::string> environment;
  std::uint8_t number;
  std::vector<std::string> opened;
  std::vector<std::string> reports;
};

void PrintTo(const ConsoleCase& console, std::ostream* out) {
  *out << console.name;
}

class SystemConsoleTest : public ComPortsTest, public ::testing::WithParamInterface<ConsoleCase> {};

// The system console is not taken for a COM port by default; named, it is.
TEST_P(SystemConsoleTest, IsUsedOnlyWhenNamed) {
  consoles = GetParam().consoles;
  environment = GetParam().environment;
  ComPorts ports = MakePorts();
  // A base other than 0 must go together with an expected opening, and 0 with none.
  EXPECT_EQ(ports.Open(GetParam().number) != 0, !GetParam().opened.empty());
  EXPECT_EQ(opened, GetParam().opened);
  EXPECT_EQ(reports, GetParam().reports);
}

// ttyS0 has no C among its flags, unlike tty0, and still counts as a console: being listed is
// enough.
const std::string kConsoleOnTtyS0 =
    "tty0                 -WU (EC p  )    4:1\n"
    "ttyS0                -W- (E  p a)    4:64\n";

// ttyS10 in the list must not keep COM2 from /dev/ttyS1, so names are compared whole and not by
// their beginnings. With an empty list no device is known to be the console, and /dev/ttyS0 is
// opened by default.
INSTANTIATE_TEST_SUITE_P(
    Consoles, SystemConsoleTest,
    ::testing::Values(
        ConsoleCase{"DefaultDeviceIsTheConsole",
                    kConsoleOnTtyS0,
                    {},
                    1,
                    {},
                    {"COM1: /dev/ttyS0: the system console; to use it anyway, name it in "
                     "OWMEM_COM1"}},
        ConsoleCase{"ConsoleNamedInTheVariable",
                    kConsoleOnTtyS0,
                    {{"OWMEM_COM1", "/dev/ttyS0"}},
                    1,
                    {"/dev/ttyS0"},
                    {}},
        ConsoleCase{"AnotherDefaultDevice", kConsoleOnTtyS0, {}, 2, {"/dev/ttyS1"}, {}},
        ConsoleCase{"ANameThatOnlyBeginsAlike",
                    "ttyS10               -W- (E  p a)    4:74\n",
                    {},
                    2,
                    {"/dev/ttyS1"},
                    {}},
        ConsoleCase{"NoConsoleList", "", {}, 1, {"/dev/ttyS0"}, {}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& console) { return console.param.name; });

}  // namespace

}  // namespace termios_platform
