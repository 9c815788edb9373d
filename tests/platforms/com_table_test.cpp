// The COM table's rules, on a scripted system whose devices only record what
// reaches them: no test opens a device.
#include "platforms/stream/com_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stream_platform {

namespace {

using Lines = std::vector<std::string>;

// A device that works until told otherwise, with its bytes staged.
class FakeDevice : public SerialDevice {
 public:
  // The list belongs to the FakeSystem and is shared by every device it hands out, so uses stay in
  // call order across ports and remain readable after a device is gone.
  explicit FakeDevice(Lines& uses) : uses_(uses) {}

  const std::string& Failure() const override { return failure; }
  void SetLine(std::uint32_t bitRate) override { Use("line " + std::to_string(bitRate)); }
  void SendBreak() override { Use("break"); }
  void DiscardInput() override { Use("discard"); }
  // Only the length is recorded, so a test that writes one byte sees "write 1" whatever the byte
  // was.
  void Write(std::span<const std::uint8_t> bytes) override {
    Use("write " + std::to_string(bytes.size()));
  }
  // Never waits: the deadline is only noted for the test. Staged bytes are copied and not
  // consumed, so a second read would get them again. With one byte staged and room for two, it
  // gives 1 and leaves into[1] untouched.
  std::size_t Read(std::span<ReceivedByte> into, SerialTime deadline) override {
    Use("read " + std::to_string(into.size()));
    lastDeadline = deadline;
    const std::size_t count = std::min(into.size(), staged.size());
    std::copy_n(staged.begin(), count, into.begin());
    return count;
  }

  // Set directly by a test, this makes the device fail between two uses, with no operation in
  // which the table could have met the failure.
  std::string failure;
  // Set by the device's next use: it fails in it.
  std::string failureInUse;
  std::vector<ReceivedByte> staged;
  SerialTime lastDeadline{};

 private:
  // Records the use first and fails afterwards, so the failing call itself appears in the list.
  // The exchange empties failureInUse, so one staged text causes one failure.
  void Use(const std::string& use) {
    uses_.push_back(use);
    if (!failureInUse.empty()) {
      failure = std::exchange(failureInUse, {});
    }
  }

  Lines& uses_;
};

// Default devices /dev/ttyS0 to /dev/ttyS3, as on Linux, or COM1 to COM4, as
// on Windows.
class FakeSystem : public SerialSystem {
 public:
  // COM2 is "/dev/ttyS1" here, since the tty names count from 0, but "COM2" with portNames set.
  std::string DefaultDevice(std::uint8_t number) const override {
    return portNames ? "COM" + std::to_string(number) : "/dev/ttyS" + std::to_string(number - 1);
  }
  bool IsSystemConsole(const std::string& name) const override { return consoles.contains(name); }
  // Looks the pair up both ways round, so a test stages an alias once and need not know in which
  // order the table asks.
  bool NameOneDevice(const std::string& first, const std::string& second) const override {
    return first == second || aliases.contains({first, second}) ||
           aliases.contains({second, first});
  }
  // The name is recorded before absence is checked, so opened counts attempts, not successes. An
  // absent name gives a null device together with the reason staged for it.
  OpenedDevice Open(const std::string& name) override {
    opened.push_back(name);
    if (const auto reason = absent.find(name); reason != absent.end()) {
      return {nullptr, reason->second, 0};
    }
    auto device = std::make_unique<FakeDevice>(uses);
    // The returned unique_ptr takes ownership; this raw pointer is only the test's way to the
    // device. Opening the name again overwrites it, so a test must look the device up afresh after
    // each reopening.
    devices[name] = device.get();
    const auto port = kernelIoPorts.find(name);
    // An I/O port of 0 means that the system reports none, which leaves the table to use the
    // conventional base.
    return {std::move(device), {}, port == kernelIoPorts.end() ? std::uint16_t{0} : port->second};
  }

  bool portNames = false;
  std::set<std::string> consoles;
  std::set<std::pair<std::string, std::string>> aliases;
  // Device name to the reason why it does not open; the table's report repeats this text.
  std::map<std::string, std::string> absent;
  std::map<std::string, std::uint16_t> kernelIoPorts;
  Lines opened;
  Lines uses;
  std::map<std::string, FakeDevice*> devices;  // the last opened of each name
};

class ComTableTest : public ::testing::Test {
 protected:
  // The callbacks hold this fixture, so a table must not outlive it; each test keeps its table as
  // a local variable. The variables are looked up in the map instead of the process's environment,
  // so what is set on the machine running the tests has no effect.
  ComTable MakeTable() {
    return ComTable{system,
                    [this](const char* name) {
                      // Gives null for an unset variable, as getenv does. The pointer otherwise
                      // leads into the map's own string and holds only while that entry is left
                      // unchanged.
                      const auto found = environment.find(name);
                      return found == environment.end() ? nullptr : found->second.c_str();
                    },
                    [this](const std::string& line) { reports.push_back(line); }};
  }

  FakeSystem system;
  std::map<std::string, std::string> environment;
  Lines reports;
};

TEST_F(ComTableTest, TheDeviceIsTheVariablesElseTheSystemsDefault) {
  environment = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM3", ""}};
  const ComTable table = MakeTable();
  EXPECT_EQ(table.DeviceName(1), "/dev/ttyUSB0");
  EXPECT_EQ(table.DeviceName(2), "/dev/ttyS1");
  EXPECT_EQ(table.DeviceName(3), "/dev/ttyS2");
  EXPECT_EQ(table.DeviceName(4), "/dev/ttyS3");
  // Asking for names must not open anything.
  EXPECT_TRUE(system.opened.empty());
}

TEST_F(ComTableTest, OpensOnceWhileThePortWorks) {
  environment = {{"OWMEM_COM2", "/dev/ttyUSB1"}};
  ComTable table = MakeTable();
  // A port has no base until it is opened, even though its device is already known.
  EXPECT_EQ(table.Base(2), 0);
  EXPECT_EQ(table.Open(2), 0x2F8);
  EXPECT_EQ(table.Open(2), 0x2F8);
  EXPECT_EQ(table.Base(2), 0x2F8);
  EXPECT_EQ(table.Base(1), 0);
  // One entry for two calls of Open: the second found the port working and only returned its base.
  EXPECT_EQ(system.opened, Lines{"/dev/ttyUSB1"});
  EXPECT_TRUE(reports.empty());
}

TEST_F(ComTableTest, NumbersOutsideOneToFourOpenNothing) {
  ComTable table = MakeTable();
  std::vector<ReceivedByte> into(1);
  // The numbers just below and just above the valid range.
  for (const std::uint8_t number : {std::uint8_t{0}, std::uint8_t{5}}) {
    EXPECT_EQ(table.Open(number), 0);
    EXPECT_EQ(table.Base(number), 0);
    table.SetLine(number, 115200);
    EXPECT_EQ(table.Read(number, into, table.Now()), 0u);
  }
  EXPECT_TRUE(system.opened.empty());
  EXPECT_TRUE(system.uses.empty());
  EXPECT_TRUE(reports.empty());
}

// Each operation reaches the port's own device, a read with its deadline.
TEST_F(ComTableTest, OperationsReachThePortsDevice) {
  ComTable table = MakeTable();
  ASSERT_EQ(table.Open(1), 0x3F8);
  ASSERT_EQ(table.Open(2), 0x2F8);
  // COM2's default device. COM1 is open as well, so an operation sent to the wrong port would miss
  // the byte staged here and leave this device's deadline unset.
  FakeDevice& second = *system.devices.at("/dev/ttyS1");
  second.staged = {{0x42, true}};
  const SerialTime deadline = table.Now() + std::chrono::milliseconds(165);
  std::vector<ReceivedByte> into(2);
  table.SetLine(2, 10473);
  table.SendBreak(2);
  table.DiscardInput(2);
  table.Write(2, std::vector<std::uint8_t>{0xF0});
  EXPECT_EQ(table.Read(2, into, deadline), 1u);
  EXPECT_EQ(into[0], (ReceivedByte{0x42, true}));
  EXPECT_EQ(second.lastDeadline, deadline);
  // The list starts with the first operation asked for, so opening the two ports used neither
  // device.
  EXPECT_EQ(system.uses, (Lines{"line 10473", "break", "discard", "write 1", "read 2"}));
}

// What answers on a port is said as its absence would be: once, and again
// only once the port has been opened afresh.
TEST_F(ComTableTest, TroubleWithWhatAnswersIsReportedOncePerOpening) {
  ComTable table = MakeTable();
  // The port is not open yet, so this trouble is dropped, and it does not count as said: the same
  // text is reported after the opening below.
  table.ReportTrouble(2, "no active adapter answers");
  EXPECT_TRUE(reports.empty());
  ASSERT_EQ(table.Open(2), 0x2F8);
  table.ReportTrouble(2, "no active adapter answers");
  table.ReportTrouble(2, "no active adapter answers");
  EXPECT_EQ(reports, Lines{"COM2: /dev/ttyS1: no active adapter answers"});
  // The discard that follows runs into this failure, which makes the port absent. The next Open
  // therefore gets a new device, and the trouble may be told again.
  system.devices.at("/dev/ttyS1")->failureInUse = "the device hung up";
  table.DiscardInput(2);
  ASSERT_EQ(table.Open(2), 0x2F8);
  table.ReportTrouble(2, "no active adapter answers");
  EXPECT_EQ(reports, (Lines{"COM2: /dev/ttyS1: no active adapter answers",
                            "COM2: /dev/ttyS1: the device hung up",
                            "COM2: /dev/ttyS1: no active adapter answers"}));
}

TEST_F(ComTableTest, BasesAreConventionalUnlessTheSystemReportsAnIoPort) {
  // /dev/ttyS2 is COM3's default device, so COM3 takes 0x3220 in place of 0x3E8. The other three
  // report no I/O port and keep their conventional bases.
  system.kernelIoPorts = {{"/dev/ttyS2", 0x3220}};
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(1), 0x3F8);
  EXPECT_EQ(table.Open(2), 0x2F8);
  EXPECT_EQ(table.Open(3), 0x3220);
  EXPECT_EQ(table.Open(4), 0x2E8);
}

TEST_F(ComTableTest, ABaseTakenAlreadyLeavesTheLaterPortAbsent) {
  // COM1's device reports the base that COM2 has by convention. COM1 is opened first and keeps it,
  // so COM2 is refused although its own device opens.
  system.kernelIoPorts = {{"/dev/ttyS0", 0x2F8}};
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(1), 0x2F8);
  EXPECT_EQ(table.Open(2), 0);
  EXPECT_EQ(reports, Lines{"COM2: /dev/ttyS1: its base 0x2f8 is already COM1's"});
}

struct SameDeviceCase {
  const char* name;
  std::string second;
  bool alias;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, a
// failure would show the struct as raw bytes.
void PrintTo(const SameDeviceCase& same, std::ostream* out) {
  *out << same.name;
}

class SameDeviceTest : public ComTableTest, public ::testing::WithParamInterface<SameDeviceCase> {};

// A device is one port: opened a second time it would be in use by owmem
// itself. The system tells which names lead to one device.
TEST_P(SameDeviceTest, LeavesTheLaterPortAbsent) {
  environment = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM2", GetParam().second}};
  // Equal names count as one device without help; only the differing name needs an alias staged.
  if (GetParam().alias) {
    system.aliases = {{"/dev/ttyUSB0", GetParam().second}};
  }
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(1), 0x3F8);
  EXPECT_EQ(table.Open(2), 0);
  // The second name is missing here: the clash is found before the device is opened.
  EXPECT_EQ(system.opened, Lines{"/dev/ttyUSB0"});
  EXPECT_EQ(reports, Lines{"COM2: " + GetParam().second + ": the same device as COM1"});
}

INSTANTIATE_TEST_SUITE_P(Names, SameDeviceTest,
                         ::testing::Values(SameDeviceCase{"SameName", "/dev/ttyUSB0", false},
                                           SameDeviceCase{"OtherName", "/dev/serial0", true}),
                         [](const ::testing::TestParamInfo<SameDeviceCase>& same) {
                           // This becomes part of the test's name, so case names must be unique
                           // and made of letters, digits and underscores.
                           return same.param.name;
                         });

TEST_F(ComTableTest, ADeviceLetGoIsNoLongerTheSame) {
  environment = {{"OWMEM_COM1", "/dev/ttyUSB0"}, {"OWMEM_COM2", "/dev/ttyUSB0"}};
  ComTable table = MakeTable();
  ASSERT_EQ(table.Open(1), 0x3F8);
  // Nothing is done on COM1 after this, so opening COM2 has to notice the failure by itself;
  // otherwise it would be refused as the same device as COM1.
  system.devices.at("/dev/ttyUSB0")->failure = "the device hung up";
  EXPECT_EQ(table.Open(2), 0x2F8);
}

// Selected again, an absent port is looked for again (it may have been
// plugged in since), but the same reason is not said twice.
TEST_F(ComTableTest, AnAbsentPortIsReportedOnceAndLookedForOnEachSelection) {
  system.absent = {{"/dev/ttyS2", "No such file or directory"}};
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(3), 0);
  EXPECT_EQ(table.Open(3), 0);
  EXPECT_EQ(system.opened, (Lines{"/dev/ttyS2", "/dev/ttyS2"}));
  EXPECT_EQ(reports, Lines{"COM3: /dev/ttyS2: No such file or directory"});
  // Now the device can be found, and the third Open succeeds because the earlier failures were not
  // remembered as final.
  system.absent.clear();
  EXPECT_EQ(table.Open(3), 0x3E8);
}

// A converter unplugged: reported once, absent, and back once selected again.
TEST_F(ComTableTest, AFailedPortIsReportedOnceAndOpenedAfreshWhenSelected) {
  ComTable table = MakeTable();
  ASSERT_EQ(table.Open(2), 0x2F8);
  system.devices.at("/dev/ttyS1")->failureInUse = "the device hung up";
  std::vector<ReceivedByte> into(1);
  EXPECT_EQ(table.Read(2, into, table.Now()), 0u);
  EXPECT_EQ(table.Base(2), 0);
  // The port is already absent, so neither this write nor the read after it reaches the device:
  // the list still holds only the read that failed.
  table.Write(2, std::vector<std::uint8_t>{0xF0});
  EXPECT_EQ(table.Read(2, into, table.Now()), 0u);
  EXPECT_EQ(system.uses, Lines{"read 1"});
  EXPECT_EQ(reports, Lines{"COM2: /dev/ttyS1: the device hung up"});

  EXPECT_EQ(table.Open(2), 0x2F8);
  EXPECT_EQ(system.opened.size(), 2u);
  table.Write(2, std::vector<std::uint8_t>{0xF0});
  EXPECT_EQ(system.uses.back(), "write 1");
  // Still the one report of the loss: coming back is not reported.
  EXPECT_EQ(reports.size(), 1u);
}

struct LossCase {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table of cases capture nothing.
  void (*use)(ComTable&);
};

void PrintTo(const LossCase& loss, std::ostream* out) {
  *out << loss.name;
}

class LostAgainTest : public ComTableTest, public ::testing::WithParamInterface<LossCase> {};

// Once a port is open, what was said about it before is over: a converter
// that comes back and is lost again the same way is reported again.
TEST_P(LostAgainTest, IsReportedAgainAfterThePortCameBack) {
  ComTable table = MakeTable();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(table.Open(2), 0x2F8);
    // Looked up in each round, because Open has just made a new device under this name.
    system.devices.at("/dev/ttyS1")->failureInUse = "the device hung up";
    GetParam().use(table);
    EXPECT_EQ(table.Base(2), 0);
  }
  EXPECT_EQ(reports, (Lines{"COM2: /dev/ttyS1: the device hung up",
                            "COM2: /dev/ttyS1: the device hung up"}));
}

INSTANTIATE_TEST_SUITE_P(
    Uses, LostAgainTest,
    ::testing::Values(
        LossCase{"SetLine", [](ComTable& table) { table.SetLine(2, 10473); }},
        LossCase{"DiscardInput", [](ComTable& table) { table.DiscardInput(2); }},
        LossCase{"SendBreak", [](ComTable& table) { table.SendBreak(2); }},
        LossCase{"Write", [](ComTable& table) { table.Write(2, std::vector<std::uint8_t>{0xF0}); }},
        LossCase{"Read",
                 [](ComTable& table) {
                   std::vector<ReceivedByte> into(1);
                   table.Read(2, into, table.Now());
                 }}),
    [](const ::testing::TestParamInfo<LossCase>& loss) { return loss.param.name; });

// Where the port's default device has its own name (Windows: COM2), the line
// gives it once; a device named in the environment is shown by its name.
TEST_F(ComTableTest, ADeviceOfThePortsOwnNameIsNotNamedTwice) {
  // Makes COM3's default device "COM3", the port's own name, so the report gives it once. COM4 is
  // led to COM6 by its variable, so that report has both names.
  system.portNames = true;
  system.absent = {{"COM3", "The system cannot find the file specified."},
                   {"COM6", "The system cannot find the file specified."}};
  environment = {{"OWMEM_COM4", "COM6"}};
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(3), 0);
  EXPECT_EQ(table.Open(4), 0);
  EXPECT_EQ(reports, (Lines{"COM3: The system cannot find the file specified.",
                            "COM4: COM6: The system cannot find the file specified."}));
}

// Elsewhere a device named like a port (a file COM2 in the current folder)
// is shown by its name.
TEST_F(ComTableTest, ADeviceNamedLikeThePortIsNamedWhereTheDefaultIsAnother) {
  // portNames stays false, so the default for port 2 is /dev/ttyS1 and the file's name is not the
  // port's default; hence "COM2: COM2:".
  system.absent = {{"COM2", "No such file or directory"}};
  environment = {{"OWMEM_COM2", "COM2"}};
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(2), 0);
  EXPECT_EQ(reports, Lines{"COM2: COM2: No such file or directory"});
}

// An empty opened list also says that Open must return 0; the test derives that expectation from
// it.
struct ConsoleCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::uint8_t number;
  Lines opened;
  Lines reports;
};

void PrintTo(const ConsoleCase& console, std::ostream* out) {
  *out << console.name;
}

class SystemConsoleTest : public ComTableTest, public ::testing::WithParamInterface<ConsoleCase> {};

// The system console is not taken for a COM port by default; named, it is.
TEST_P(SystemConsoleTest, IsUsedOnlyWhenNamed) {
  // This is COM1's default device, so only COM1 can meet the console without being told to; COM2
  // reaches it when its variable names it.
  system.consoles = {"/dev/ttyS0"};
  environment = GetParam().environment;
  ComTable table = MakeTable();
  EXPECT_EQ(table.Open(GetParam().number) != 0, !GetParam().opened.empty());
  EXPECT_EQ(system.opened, GetParam().opened);
  EXPECT_EQ(reports, GetParam().reports);
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, SystemConsoleTest,
    ::testing::Values(
        ConsoleCase{"DefaultDeviceIsTheConsole",
                    {},
                    1,
                    {},
                    {"COM1: /dev/ttyS0: the system console; to use it anyway, name it in "
                     "OWMEM_COM1"}},
        ConsoleCase{
            "ConsoleNamedInTheVariable", {{"OWMEM_COM1", "/dev/ttyS0"}}, 1, {"/dev/ttyS0"}, {}},
        ConsoleCase{
            "ConsoleNamedForAnotherNumber", {{"OWMEM_COM2", "/dev/ttyS0"}}, 2, {"/dev/ttyS0"}, {}},
        ConsoleCase{"AnotherDefaultDevice", {}, 2, {"/dev/ttyS1"}, {}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& console) { return console.param.name; });

}  // namespace

}  // namespace stream_platform
