// One serial device on the slave of a pseudo-terminal; the test plays the
// adapter on the master side.
#include "platforms/stream/termios/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platforms/termios/controlling_session.h"
#include "tests/platforms/termios/pseudo_terminal.h"
#include "tests/platforms/termios/received_byte_printer.h"
#include "tests/platforms/termios/terminal_state.h"

namespace termios_platform {

namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

SerialTime After(milliseconds wait) {
  return SerialClock::now() + wait;
}

bool Passed(SerialTime moment) {
  return SerialClock::now() >= moment;
}

std::vector<ReceivedByte> Plain(const Bytes& values) {
  std::vector<ReceivedByte> bytes;
  for (const std::uint8_t value : values) {
    bytes.push_back({value, false});
  }
  return bytes;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Whether someone holds the slave of line for exclusive use.
bool Exclusive(const PseudoTerminal& line) {
  const FileDescriptor observer{open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
  return HeldExclusively(observer.get());
}

std::unique_ptr<stream_platform::SerialDevice> OpenOn(const PseudoTerminal& terminal,
                                                      const std::string& sysfsRoot = kNoSysfs) {
  OpenedDevice opened = TerminalDevice::Open(terminal.SlavePath(), sysfsRoot);
  EXPECT_TRUE(opened.device) << opened.absentReason;
  EXPECT_EQ(opened.kernelIoPort, 0);
  return std::move(opened.device);
}

class TerminalDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { device = OpenOn(line); }

  std::vector<ReceivedByte> Read(std::size_t count, milliseconds wait) {
    std::vector<ReceivedByte> into(count);
    into.resize(device->Read(into, After(wait)));
    return into;
  }

  std::uint32_t LineRate() const {
    std::uint32_t rate = 0;
    EXPECT_EQ(ReadOutputRate(line.master(), rate), 0);
    return rate;
  }

  PseudoTerminal line;
  std::unique_ptr<stream_platform::SerialDevice> device;
};

class LineRateTest : public TerminalDeviceTest,
                     public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(LineRateTest, IsSetAsAsked) {
  device->SetLine(GetParam());
  EXPECT_EQ(LineRate(), GetParam());
  EXPECT_EQ(device->Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Rates, LineRateTest, ::testing::Values(115200u, 10473u, 9600u, 300u));

// A pseudo-terminal carries no framing error or break, so what the line
// would show of them is seen in its input flags: both marked in the data
// (PARMRK needs INPCK for framing errors), neither dropped, nor turned into
// a signal, nor the mark's 0xFF cut to seven bits. The terminal starts with
// each flag the other way.
TEST_F(TerminalDeviceTest, TheLineMarksFramingErrorsAndBreaksInTheData) {
  struct Flag {
    const char* name;
    tcflag_t flag;
    bool set;
  };
  constexpr Flag kFlags[] = {{"PARMRK", PARMRK, true},  {"INPCK", INPCK, true},
                             {"IGNPAR", IGNPAR, false}, {"IGNBRK", IGNBRK, false},
                             {"BRKINT", BRKINT, false}, {"ISTRIP", ISTRIP, false}};
  termios settings{};
  ASSERT_EQ(tcgetattr(line.master(), &settings), 0);
  for (const Flag& f : kFlags) {
    settings.c_iflag = f.set ? settings.c_iflag & ~f.flag : settings.c_iflag | f.flag;
  }
  ASSERT_EQ(tcsetattr(line.master(), TCSANOW, &settings), 0);
  device->SetLine(115200);
  ASSERT_EQ(tcgetattr(line.master(), &settings), 0);
  for (const Flag& f : kFlags) {
    EXPECT_EQ((settings.c_iflag & f.flag) != 0, f.set) << f.name;
  }
}

struct CustomRateCase {
  std::uint32_t readBack;
  int refusal;
  CustomRateOutcome outcome;
};

void PrintTo(const CustomRateCase& rate, std::ostream* out) {
  *out << "refusal " << rate.refusal << ", read back " << rate.readBack;
}

class AfterCustomRateTest : public ::testing::TestWithParam<CustomRateCase> {};

// A driver that rounds to what its divisor makes has taken the rate; one
// that cannot make it, or quietly sets another or keeps its old one, has not.
TEST_P(AfterCustomRateTest, KeepsTheRateOnlyWhereTheDriverTookIt) {
  EXPECT_EQ(AfterCustomRate(10473, GetParam().refusal, GetParam().readBack), GetParam().outcome);
}

constexpr CustomRateOutcome kKept = CustomRateOutcome::kKept;
constexpr CustomRateOutcome kStandard = CustomRateOutcome::kUseStandardRate;

INSTANTIATE_TEST_SUITE_P(
    Answers, AfterCustomRateTest,
    ::testing::Values(CustomRateCase{10473, 0, kKept}, CustomRateCase{10472, 0, kKept},
                      CustomRateCase{10500, 0, kKept}, CustomRateCase{10369, 0, kKept},
                      CustomRateCase{10368, 0, kStandard}, CustomRateCase{9600, 0, kStandard},
                      CustomRateCase{38400, 0, kStandard}, CustomRateCase{115200, 0, kStandard},
                      CustomRateCase{0, 0, kStandard}, CustomRateCase{0, EINVAL, kStandard},
                      CustomRateCase{0, EIO, CustomRateOutcome::kFailed},
                      CustomRateCase{0, ENOTTY, CustomRateOutcome::kFailed}));

// What a driver that refuses a custom rate is asked for instead.
TEST(NearestStandardRateTest, PicksTheClosestOfTheBnnnRates) {
  EXPECT_EQ(NearestStandardRate(10473), 9600u);
  EXPECT_EQ(NearestStandardRate(115200), 115200u);
  EXPECT_EQ(NearestStandardRate(180000), 230400u);
  EXPECT_EQ(NearestStandardRate(2), 300u);
  EXPECT_EQ(NearestStandardRate(9000000), 2000000u);
}

// A pseudo-terminal carries no break: the device takes it as done, and what
// was written before and after still goes out in order.
TEST_F(TerminalDeviceTest, ABreakOnALineWithoutOneLeavesTheDeviceWorking) {
  device->SetLine(9600);
  device->Write(Bytes{0xC1});
  device->SendBreak();
  device->Write(Bytes{0x45});
  EXPECT_EQ(device->Failure(), "");
  EXPECT_EQ(line.ReadSent(2), (Bytes{0xC1, 0x45}));
}

// A byte's eight slots go out in one piece and their echoes come back in order.
TEST_F(TerminalDeviceTest, SendsTheSlotsAndReadsTheEchoes) {
  device->SetLine(115200);
  const Bytes slots = {0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF};
  device->Write(slots);
  EXPECT_EQ(line.ReadSent(slots.size()), slots);
  line.Answer({0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFE});
  EXPECT_EQ(Read(8, milliseconds(5000)), Plain({0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFE}));
}

// The terminal doubles a received 0xFF (PARMRK); it comes out as one byte.
TEST_F(TerminalDeviceTest, AnFfReceivedIsOneByte) {
  line.Answer({0xFF, 0x00, 0x7F, 0xFF});
  EXPECT_EQ(Read(4, milliseconds(5000)), Plain({0xFF, 0x00, 0x7F, 0xFF}));
}

TEST_F(TerminalDeviceTest, ReturnsAsSoonAsTheBytesAskedForAreThere) {
  const SerialTime begun = SerialClock::now();
  line.Answer({0x01, 0x02, 0x03, 0x04});
  EXPECT_EQ(Read(3, milliseconds(5000)), Plain({0x01, 0x02, 0x03}));
  EXPECT_LT(SerialClock::now() - begun, std::chrono::seconds(4));
  EXPECT_EQ(Read(1, milliseconds(5000)), Plain({0x04}));
}

// Waiting for bytes that do not come costs no processor time to speak of: a
// loop polling the line would spend the whole wait.
TEST_F(TerminalDeviceTest, WaitsForTheDeadlineWithoutSpinning) {
  const SerialTime deadline = After(milliseconds(300));
  const double cpuBefore = CpuSeconds();
  std::vector<ReceivedByte> into(8);
  EXPECT_EQ(device->Read(into, deadline), 0u);
  EXPECT_TRUE(Passed(deadline));
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.05);
  EXPECT_EQ(device->Failure(), "");
}

TEST_F(TerminalDeviceTest, GivesWhatCameByTheDeadline) {
  line.Answer({0x42});
  const SerialTime deadline = After(milliseconds(110));
  std::vector<ReceivedByte> into(2);
  EXPECT_EQ(device->Read(into, deadline), 1u);
  EXPECT_TRUE(Passed(deadline));
  EXPECT_EQ(into[0], (ReceivedByte{0x42, false}));
}

TEST_F(TerminalDeviceTest, DiscardDropsWhatCameBefore) {
  line.Answer({0x01, 0x02, 0x03});
  EXPECT_EQ(Read(1, milliseconds(5000)), Plain({0x01}));
  device->DiscardInput();
  line.Answer({0x04});
  EXPECT_EQ(Read(2, milliseconds(200)), Plain({0x04}));
}

struct LossCase {
  const char* name;
  void (*use)(stream_platform::SerialDevice&);
};

void PrintTo(const LossCase& loss, std::ostream* out) {
  *out << loss.name;
}

class DeviceLostTest : public TerminalDeviceTest, public ::testing::WithParamInterface<LossCase> {};

// The far end gone: the first use says so, in the same words whichever use
// meets it, and from then on the device reads as a silent line without
// waiting.
TEST_P(DeviceLostTest, FailsWithTheReasonAndThenDoesNothing) {
  line.Hangup();
  GetParam().use(*device);
  EXPECT_EQ(device->Failure(), "the device hung up");
  const SerialTime begun = SerialClock::now();
  EXPECT_EQ(Read(1, milliseconds(2000)), std::vector<ReceivedByte>{});
  EXPECT_LT(SerialClock::now() - begun, std::chrono::seconds(1));
  device->Write(Bytes{0xF0});
  EXPECT_EQ(device->Failure(), "the device hung up");
}

INSTANTIATE_TEST_SUITE_P(
    Uses, DeviceLostTest,
    ::testing::Values(
        LossCase{"Read",
                 [](stream_platform::SerialDevice& lost) {
                   std::vector<ReceivedByte> into(1);
                   lost.Read(into, After(milliseconds(2000)));
                 }},
        LossCase{"Write", [](stream_platform::SerialDevice& lost) { lost.Write(Bytes{0xF0}); }},
        LossCase{"DiscardInput", [](stream_platform::SerialDevice& lost) { lost.DiscardInput(); }},
        LossCase{"SendBreak", [](stream_platform::SerialDevice& lost) { lost.SendBreak(); }},
        LossCase{"SetLine", [](stream_platform::SerialDevice& lost) { lost.SetLine(10473); }}),
    [](const ::testing::TestParamInfo<LossCase>& loss) { return loss.param.name; });

// While owmem holds a port no other program may use it, root included (the
// lock); once it lets go, even a pseudo-terminal whose master stays open is
// free again.
TEST_F(TerminalDeviceTest, ClaimsTheDeviceUntilLetGo) {
  EXPECT_TRUE(Exclusive(line));
  const OpenedDevice second = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  EXPECT_FALSE(second.device);
  EXPECT_EQ(second.absentReason, "in use by another program");
  EXPECT_TRUE(Exclusive(line));
  device.reset();
  EXPECT_FALSE(Exclusive(line));
  EXPECT_TRUE(OpenOn(line));
}

// Opened by a process without a controlling terminal (started from a service,
// say), the device does not become one: a converter pulled out would then end
// owmem with SIGHUP instead of being reported as lost.
TEST(TerminalDeviceOpenTest, DoesNotBecomeTheControllingTerminal) {
  const PseudoTerminal line;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own starts without a controlling terminal.
    if (setsid() < 0 || !TerminalDevice::Open(line.SlavePath(), kNoSysfs).device) {
      _exit(2);
    }
    _exit(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no session or no device; 1: it became the terminal";
}

// A terminal that a process controls from (a shell's) is someone's console:
// absent, with the process named, and left exactly as it was found.
TEST(TerminalDeviceConsoleTest, AProcesssControllingTerminalIsNoAdapter) {
  const PseudoTerminal line;
  const ControllingSession shell(line.SlavePath());
  const std::string found = TerminalSettingsText(line.master());
  const OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  EXPECT_FALSE(opened.device);
  const std::string named = "the controlling terminal of process " + std::to_string(shell.Pid());
  EXPECT_TRUE(opened.absentReason.starts_with(named + " (")) << opened.absentReason;
  EXPECT_TRUE(opened.absentReason.ends_with("), not an adapter")) << opened.absentReason;
  EXPECT_EQ(TerminalSettingsText(line.master()), found);
  EXPECT_FALSE(Exclusive(line));
}

// /dev/tty stands for the terminal of whoever opens it: in a session that
// controls from a terminal, that one; in a session without, nothing.
TEST(TerminalDeviceConsoleTest, TheProgramsOwnTerminalIsNoAdapter) {
  const PseudoTerminal line;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!ControlFrom(line.SlavePath())) {
      _exit(2);
    }
    const OpenedDevice opened = TerminalDevice::Open("/dev/tty", kNoSysfs);
    _exit(!opened.device && opened.absentReason == "this program's own terminal, not an adapter"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no session on the terminal; 1: /dev/tty was taken";
}

// A terminal that another program holds for exclusive use is left to it as
// it is, also when root may open it.
TEST(TerminalDeviceHeldTest, ByAnotherProgramIsInUseAndLeftAlone) {
  PseudoTerminal line;
  const FileDescriptor holder{open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
  ASSERT_EQ(ioctl(holder.get(), TIOCEXCL), 0);
  const std::string held = TerminalSettingsText(line.master());
  const OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  EXPECT_FALSE(opened.device);
  EXPECT_EQ(opened.absentReason, "in use by another program");
  EXPECT_TRUE(HeldExclusively(holder.get()));
  EXPECT_EQ(TerminalSettingsText(line.master()), held);
}

// The slave's settings as the master sees them, the custom rate included.
std::string Settings(const PseudoTerminal& terminal) {
  std::uint32_t rate = 0;
  EXPECT_EQ(ReadOutputRate(terminal.master(), rate), 0);
  return TerminalSettingsText(terminal.master()) + " " + std::to_string(rate);
}

TEST(TerminalDevicePutBackTest, LeavesTheTerminalAsItWasFound) {
  PseudoTerminal line;
  const std::string found = Settings(line);
  OpenedDevice opened = TerminalDevice::Open(line.SlavePath(), kNoSysfs);
  ASSERT_TRUE(opened.device);
  opened.device->SetLine(10473);
  EXPECT_NE(Settings(line), found);
  opened.device.reset();
  EXPECT_EQ(Settings(line), found);
}

// A staged sysfs: the attribute of the pseudo-terminal's device number.
class ReceiveTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "owmem-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    struct stat status {};
    ASSERT_EQ(stat(line.SlavePath().c_str(), &status), 0);
    folder = root / "dev" / "char" /
             (std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev)));
    std::filesystem::create_directories(folder);
  }

  void TearDown() override { std::filesystem::remove_all(root); }

  void Stage(const std::string& level) const { std::ofstream(folder / "rx_trig_bytes") << level; }

  std::string Level() const {
    std::ifstream file(folder / "rx_trig_bytes");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  PseudoTerminal line;
  std::filesystem::path root;
  std::filesystem::path folder;
};

TEST_F(ReceiveTriggerTest, IsOneByteWhileHeldAndAsFoundAfterwards) {
  Stage("8\n");
  std::unique_ptr<stream_platform::SerialDevice> device = OpenOn(line, root);
  EXPECT_EQ(Level(), "1\n");
  device.reset();
  EXPECT_EQ(Level(), "8\n");
}

TEST_F(ReceiveTriggerTest, WhereTheDriverHasNoneNothingIsMade) {
  std::unique_ptr<stream_platform::SerialDevice> device = OpenOn(line, root);
  device.reset();
  EXPECT_FALSE(std::filesystem::exists(folder / "rx_trig_bytes"));
}

struct UnusableCase {
  const char* path;
  const char* reason;
};

class UnusableDeviceTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableDeviceTest, IsAbsentWithTheReason) {
  const OpenedDevice opened = TerminalDevice::Open(GetParam().path, kNoSysfs);
  EXPECT_FALSE(opened.device);
  EXPECT_EQ(opened.absentReason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Devices, UnusableDeviceTest,
                         ::testing::Values(UnusableCase{"/nonexistent/owmem-com2",
                                                        "No such file or directory"},
                                           UnusableCase{"/", "Is a directory"},
                                           UnusableCase{"/dev/null", "not a terminal"}));

}  // namespace

}  // namespace termios_platform
