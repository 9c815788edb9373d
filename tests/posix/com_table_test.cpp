/*
 * Exercises the table that gives COM1 to COM4 their device paths, base addresses and descriptors.
 * The table works through three callables, for looking up variables, opening a device and
 * reporting a problem, and the fixture supplies them so that a test can stage the first and record
 * the other two. Some tests use a staged opener, others the real serial::OpenComDevice on existing
 * paths or a pseudo-terminal. A device is opened when its base is first asked for, so a test calls
 * Base before it looks at descriptors, reports or NumberAt.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platforms/stream/termios/posix_com_table.h"

namespace {

using serial::ComTable;
using serial::DeviceProbe;
using serial::ExclusiveTerminal;

// The environment of a test: OWMEM_COMn as the case sets them, nothing else.
struct Environment {
  std::map<std::string, std::string> variables;

  // Like getenv, this gives null for a name that is not set but an empty string for one set to
  // nothing. The pointer leads into the map, so it holds only while that entry is left unchanged.
  const char* operator()(const char* name) const {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  }
};

// A device that opens: any open descriptor will do for the table.
DeviceProbe Present(std::uint16_t kernelIoPort = 0) {
  // The empty second field means no reason for absence, and a kernelIoPort of 0 means that the
  // kernel knows no address, which leaves the table to use the conventional base.
  return {ExclusiveTerminal{open("/dev/null", O_RDWR | O_CLOEXEC)}, {}, kernelIoPort};
}

class ComTableTest : public ::testing::Test {
 protected:
  // The report callable holds a pointer to the fixture, as does the recording opener below, so the
  // table must not outlive it. Each test keeps its table as a local, which ends first.
  ComTable MakeTable(ComTable::Opener opener) {
    return ComTable{environment, std::move(opener),
                    [this](const std::string& line) { reports.push_back(line); }};
  }

  // A table whose devices are all present, recording what it opens.
  ComTable MakeRecordingTable() {
    return MakeTable([this](const std::string& path) {
      opened.push_back(path);
      return Present();
    });
  }

  Environment environment;
  std::vector<std::string> opened;
  std::vector<std::string> reports;
};

TEST_F(ComTableTest, PathComesFromTheVariableElseTheBuiltInPort) {
  // COM3 is set but empty, which counts as not set: its path falls back to /dev/ttyS2.
  environment.variables = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM3", ""}};
  ComTable table = MakeRecordingTable();
  EXPECT_EQ(table.DevicePath(1), "/dev/ttyUSB0");
  EXPECT_EQ(table.DevicePath(2), "/dev/ttyS1");
  EXPECT_EQ(table.DevicePath(3), "/dev/ttyS2");
  EXPECT_EQ(table.DevicePath(4), "/dev/ttyS3");
  EXPECT_TRUE(opened.empty());
}

TEST_F(ComTableTest, OpensOnTheFirstQuestionOnly) {
  environment.variables = {{"OWMEM_COM2", "/dev/pts/7"}};
  ComTable table = MakeRecordingTable();
  EXPECT_EQ(table.Base(2), 0x2F8);
  EXPECT_EQ(table.Base(2), 0x2F8);
  EXPECT_EQ(opened, std::vector<std::string>{"/dev/pts/7"});
  EXPECT_GE(table.Descriptor(2), 0);
  // COM1 was never asked for its base. Descriptor does not open a device by itself, so it answers
  // -1.
  EXPECT_EQ(table.Descriptor(1), -1);
}

// A base of 0 stands for no port. A number out of range is not a device that failed, so nothing is
// reported.
TEST_F(ComTableTest, NumbersOutsideOneToFourOpenNothing) {
  ComTable table = MakeRecordingTable();
  EXPECT_EQ(table.Base(0), 0);
  EXPECT_EQ(table.Base(5), 0);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(reports.empty());
}

TEST_F(ComTableTest, BasesAreConventionalUnlessTheKernelKnowsThePort) {
  ComTable table =
      MakeTable([](const std::string& path) { return Present(path == "/dev/ttyS2" ? 0x3220 : 0); });
  EXPECT_EQ(table.Base(1), 0x3F8);
  EXPECT_EQ(table.Base(2), 0x2F8);
  EXPECT_EQ(table.Base(3), 0x3220);
  EXPECT_EQ(table.Base(4), 0x2E8);
  EXPECT_EQ(table.NumberAt(0x3220), 3);
  // 0x3E8 is the conventional base of COM3, but COM3 now sits at 0x3220, so nobody answers at
  // 0x3E8 and the number is 0.
  EXPECT_EQ(table.NumberAt(0x3E8), 0);
}

// The kernel puts COM1 at 0x2F8, which is also the conventional base of COM2. COM1 is asked first
// and keeps it, so that NumberAt has one answer for each base.
TEST_F(ComTableTest, ABaseTakenAlreadyLeavesTheLaterPortAbsent) {
  ComTable table =
      MakeTable([](const std::string& path) { return Present(path == "/dev/ttyS0" ? 0x2F8 : 0); });
  EXPECT_EQ(table.Base(1), 0x2F8);
  EXPECT_EQ(table.Base(2), 0);
  EXPECT_EQ(reports,
            std::vector<std::string>{"COM2: /dev/ttyS1: its base 0x2f8 is already COM1's"});
  EXPECT_EQ(table.NumberAt(0x2F8), 1);
}

// Real devices that cannot serve as a COM port, each reported once with its
// path and the reason, and then absent.
class UnusableDeviceTest
    : public ComTableTest,
      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(UnusableDeviceTest, IsReportedOnceAndAbsent) {
  const auto [path, reason] = GetParam();
  environment.variables = {{"OWMEM_COM2", path}};
  ComTable table = MakeTable(serial::OpenComDevice);
  EXPECT_EQ(table.Base(2), 0);
  // The second question must find the failure remembered: another attempt to open would add a
  // second report.
  EXPECT_EQ(table.Base(2), 0);
  EXPECT_EQ(reports, std::vector<std::string>{std::string("COM2: ") + path + ": " + reason});
  // An absent port does not occupy its conventional base.
  EXPECT_EQ(table.NumberAt(0x2F8), 0);
}

// The first two reasons are the system's error texts for a failed open. /dev/null does open, and
// is turned down for not being a terminal.
INSTANTIATE_TEST_SUITE_P(
    Devices, UnusableDeviceTest,
    ::testing::Values(std::pair{"/nonexistent/owmem-com2", "No such file or directory"},
                      std::pair{"/", "Is a directory"}, std::pair{"/dev/null", "not a terminal"}));

// The slave of a pseudo-terminal: a terminal with no UART address.
class PseudoTerminal {
 public:
  // The slave cannot be opened until unlockpt has succeeded on the master. A constructor cannot
  // use the ASSERT macros, which return from the function, so a failure is recorded with
  // ADD_FAILURE and the path stays empty.
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    // ptsname returns a buffer that a later call may overwrite, hence the copy into a string.
    slave_ = ptsname(master_);
  }
  // A copy would close the same descriptor a second time.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { close(master_); }

  const std::string& SlavePath() const { return slave_; }

 private:
  int master_;
  std::string slave_;
};

TEST_F(ComTableTest, APseudoTerminalIsPresentAtTheConventionalBase) {
  PseudoTerminal terminal;
  environment.variables = {{"OWMEM_COM4", terminal.SlavePath()}};
  ComTable table = MakeTable(serial::OpenComDevice);
  EXPECT_EQ(table.Base(4), 0x2E8);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(isatty(table.Descriptor(4)));
}

// While owmem holds a port no other program may open it; once it lets go,
// even a pseudo-terminal whose master stays open is free again.
TEST(ExclusiveTerminalTest, ClaimsTheDeviceUntilClosed) {
  PseudoTerminal terminal;
  // The observer has to be opened before the claim, because an exclusive terminal refuses further
  // opens to ordinary users. It stays open past the inner scope to see the claim end.
  const int observer = open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  const auto claimed = [observer] {
    // Starting from -1 keeps a failed query from passing for 0 or 1.
    int exclusive = -1;
    EXPECT_EQ(ioctl(observer, TIOCGEXCL, &exclusive), 0);
    return exclusive;
  };
  {
    DeviceProbe probe = serial::OpenComDevice(terminal.SlavePath());
    ASSERT_TRUE(probe.terminal.IsOpen()) << probe.absentReason;
    EXPECT_EQ(claimed(), 1);
    // Moving hands the claim over without a gap: the source is left closed, and its destructor
    // must not release what the new owner holds.
    ExclusiveTerminal moved = std::move(probe.terminal);
    EXPECT_FALSE(probe.terminal.IsOpen());
    EXPECT_EQ(claimed(), 1);
  }
  EXPECT_EQ(claimed(), 0);
  close(observer);
}

}  // namespace
