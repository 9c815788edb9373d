// Two devices on the simulated PC's COM2: the warning of a ROM line that is
// two codes at once, and --rom, which addresses one device and leaves the
// other alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/bus_devices.h"
#include "console/dump_command.h"
#include "console/port_command.h"
#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/capture.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

constexpr sim::RomCode kSecondRom{0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x43};
const std::string kSecondWords = "08 A1 B2 C3 D4 E5 F6 43";
constexpr RomCode kAbsentRom{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF2};
const std::string kCrcWarning =
    "COM2: the ROM code's CRC does not fit: more than one device on the bus? --list shows them\n";

using Memory = std::array<std::uint8_t, 128>;

Memory Ascending() {
  Memory memory{};
  std::iota(memory.begin(), memory.end(), std::uint8_t{0});
  return memory;
}

// The standard PC with a second device on COM2, memory byte a holding a.
std::unique_ptr<sim::Machine> PcWithSecondDevice() {
  auto pc = sim::MakeStandardPc();
  pc->ComPort(2).bus().AddDevice(kSecondRom).Memory() = Ascending();
  return pc;
}

// The standard PC with the second device in place of the standard one.
std::unique_ptr<sim::Machine> PcWithSecondDeviceAlone() {
  auto pc = std::make_unique<sim::Machine>();
  pc->AddComPort(1, 0x3F8);
  pc->AddComPort(2, 0x2F8).bus().AddDevice(kSecondRom).Memory() = Ascending();
  return pc;
}

TEST(SeveralDevicesTest, AReadRomOfTwoCodesAtOnceIsSaidOnceForEachSelection) {
  const auto pc = PcWithSecondDevice();
  const SimulatedMachineBinding binding(*pc);
  const Transcript t = RunSession("1\n1\n6 2\n1\n7\n");
  // The ROM line shows the two codes ANDed together, as it always has.
  EXPECT_NE(t.out.find("Device ID: 8, Serial number: 50423000, CRC: 0x41\n"), std::string::npos)
      << t.out;
  EXPECT_EQ(t.err, kCrcWarning + kCrcWarning);
  EXPECT_EQ(t.status, 0);
}

TEST(SeveralDevicesTest, ACodeWhoseCrcFitsOrAnEmptyBusGivesNoWarning) {
  auto emptyBus = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*emptyBus);
  EXPECT_EQ(RunSession("1\n7\n").err, "");
  EXPECT_EQ(RunSession("6 1\n1\n7\n").err, "");
}

// With --rom every transaction addresses the chosen device: the session says
// what it says with that device alone on the bus, and the other device's
// memory is left as it was.
TEST(SeveralDevicesTest, TheChosenDeviceAloneAnswersAndIsWritten) {
  const std::string session = "1\n3 5a\n2 10 ab\n1\n7\n";
  const auto alone = PcWithSecondDeviceAlone();
  Transcript expected;
  {
    const SimulatedMachineBinding binding(*alone);
    expected = RunSession(session);
  }
  const auto pc = PcWithSecondDevice();
  const SimulatedMachineBinding binding(*pc);
  sim::Bus& bus = pc->ComPort(2).bus();
  bus.RecordTransactions();
  const Transcript t = RunSession(session, {.rom = kSecondRom});
  EXPECT_EQ(t.out, expected.out);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(bus.Device(1).Memory(), alone->ComPort(2).bus().Device(0).Memory());
  EXPECT_EQ(bus.Device(0).Memory(), Ascending());
  // Every transaction with bytes after its reset is a search pass (F0) or
  // begins with Match ROM and the code.
  for (const sim::Transaction& transaction : bus.Transactions()) {
    if (transaction.bytes.size() < 2 || transaction.bytes[0].sent == 0xF0) {
      continue;
    }
    ASSERT_GE(transaction.bytes.size(), 9U);
    EXPECT_EQ(transaction.bytes[0].sent, 0x55);
    for (std::size_t i = 0; i < kSecondRom.size(); ++i) {
      EXPECT_EQ(transaction.bytes[1 + i].sent, kSecondRom[i]);
    }
  }
}

// A chosen device that is not on the bus is said once for each selection;
// the Dump shows FF as on an empty bus, the writes go on as they would
// there, and a Save keeps the old file.
TEST(SeveralDevicesTest, AChosenDeviceNotOnTheBusIsSaidAndNothingIsSaved) {
  const ScratchDirectory scratch;
  const std::filesystem::path saved = scratch.Path() / "saved.txt";
  std::ofstream(saved) << "old\n";
  const auto pc = PcWithSecondDevice();
  const SimulatedMachineBinding binding(*pc);
  const Transcript t =
      RunSession("1\n3 5a\n5 " + saved.string() + "\n6 2\n7\n", {.rom = kAbsentRom});
  const std::string missing = "COM2: no device 08 12 34 56 78 9A BC F2 on the bus\n";
  EXPECT_EQ(t.err, missing + saved.string() +
                       ": not saved: COM2: no device 08 12 34 56 78 9A BC F2 on the bus\n" +
                       missing);
  EXPECT_NE(t.out.find("Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n\n0000 FF FF"),
            std::string::npos)
      << t.out;
  // A Fill on a bus where nothing answers reports four faults a byte.
  EXPECT_NE(t.out.find("Error: Invalid LOW address return\n"), std::string::npos);
  std::ifstream file(saved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "old\n");
  EXPECT_EQ(pc->ComPort(2).bus().Device(0).Memory(), Ascending());
  EXPECT_EQ(pc->ComPort(2).bus().Device(1).Memory(), Ascending());
}

TEST(SeveralDevicesTest, TheChosenDevicesCodeIsTheRomLine) {
  const auto pc = PcWithSecondDevice();
  const SimulatedMachineBinding binding(*pc);
  const Transcript t = RunSession("7\n", {.rom = kSecondRom});
  EXPECT_EQ(t.out,
            "COM port #2 at 0x2f8\nTouchReset:  1 presence pulse no alarm\n"
            "Device ID: 8, Serial number: D4C3B2A1, CRC: 0x43\n" +
                kMenu);
  EXPECT_EQ(t.err, "");
}

// What changes between the selection's look for the chosen device and a
// Dump, and the ROM line that the Dump then shows: the chosen code only
// where the Dump's own transaction was answered after a presence.
struct AfterTheLook {
  const char* name;
  void (*change)(sim::Machine&);
  std::string romLine;
};

void PrintTo(const AfterTheLook& c, std::ostream* os) {
  *os << c.name;
}

class ChosenRomLineTest : public ::testing::TestWithParam<AfterTheLook> {};

TEST_P(ChosenRomLineTest, ShowsTheCodeOnlyWhereTheDumpWasAnswered) {
  const auto pc = PcWithSecondDevice();
  const SimulatedMachineBinding binding(*pc);
  StartFreshLinkOnRegisterMaster();
  ChooseDevice(RomCode{kSecondRom});
  const CapturedOutput selection = CaptureOutput([] { SelectAndReset(2); });
  ASSERT_EQ(selection.err, "");
  GetParam().change(*pc);
  const std::string out = CaptureOutput(DumpDevice).out;
  EXPECT_TRUE(out.starts_with(GetParam().romLine)) << out;
}

const std::string kNothingRead = "Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n\n0000 FF";

INSTANTIATE_TEST_SUITE_P(
    Changes, ChosenRomLineTest,
    ::testing::Values(
        AfterTheLook{"Nothing", [](sim::Machine&) {},
                     "Device ID: 8, Serial number: D4C3B2A1, CRC: 0x43\n\n0000 00 01"},
        AfterTheLook{"ThePortStopsAnswering",
                     [](sim::Machine& pc) { pc.ComPort(2).bus().SetAdapterPresent(false); },
                     kNothingRead},
        AfterTheLook{"TheBusIsShorted",
                     [](sim::Machine& pc) { pc.ComPort(2).bus().SetShorted(true); },
                     kNothingRead}),
    [](const ::testing::TestParamInfo<AfterTheLook>& c) { return std::string(c.param.name); });

// The OWMEM_COMn variables as a case sets them (nullopt: unset), put back
// as they were at the end.
class ComVariables {
 public:
  explicit ComVariables(const std::vector<std::optional<std::string>>& values) {
    for (std::size_t n = 0; n < values.size(); ++n) {
      const std::string name = "OWMEM_COM" + std::to_string(n + 1);
      const char* before = std::getenv(name.c_str());
      before_.emplace_back(name,
                           before != nullptr ? std::optional<std::string>(before) : std::nullopt);
      Set(name, values[n]);
    }
  }
  ComVariables(const ComVariables&) = delete;
  ComVariables& operator=(const ComVariables&) = delete;
  ~ComVariables() {
    for (const auto& [name, value] : before_) {
      Set(name, value);
    }
  }

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.value_or("").c_str());
#else
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

struct ListCase {
  const char* name;
  std::unique_ptr<sim::Machine> (*machine)();
  std::vector<std::optional<std::string>> variables;  // OWMEM_COM1 on
  std::string out;
  std::string err;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

std::unique_ptr<sim::Machine> ShortedCom2() {
  auto pc = sim::MakeStandardPc();
  pc->ComPort(2).bus().SetShorted(true);
  return pc;
}

std::unique_ptr<sim::Machine> NoAdapterOnCom2() {
  auto pc = sim::MakeStandardPc();
  pc->ComPort(2).bus().SetAdapterPresent(false);
  return pc;
}

// A device whose code's last byte is not its CRC, alone on COM2.
std::unique_ptr<sim::Machine> DamagedCodeOnCom2() {
  auto pc = std::make_unique<sim::Machine>();
  pc->AddComPort(1, 0x3F8);
  pc->AddComPort(2, 0x2F8).bus().AddDevice({0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF2});
  return pc;
}

const std::string kShortCircuit = "COM2: no device on the bus: short circuit to ground\n";
const std::string kNoEchoes =
    "COM2: 10 of 10 bytes got no echo in time; an active adapter? try --adapter=active\n";

const std::string kBothCodes = "COM2: 08 12 34 56 78 9A BC F1\nCOM2: " + kSecondWords + "\n";

class ListDevicesTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListDevicesTest, ListsTheDevicesOfEachNamedPort) {
  const ListCase& c = GetParam();
  const auto pc = c.machine();
  const SimulatedMachineBinding binding(*pc);
  const ComVariables variables(c.variables);
  StartFreshLinkOnRegisterMaster();
  int status = -1;
  const CapturedOutput output = CaptureOutput([&] { status = ListDevices(true); });
  EXPECT_EQ(output.out, c.out);
  EXPECT_EQ(output.err, c.err);
  EXPECT_EQ(status, 0);
}

// The simulated PC answers on COM1 and COM2 whatever a variable names.
INSTANTIATE_TEST_SUITE_P(
    Buses, ListDevicesTest,
    ::testing::Values(
        ListCase{"TwoDevicesNoneNamed", PcWithSecondDevice, {{}, {}, {}, {}}, kBothCodes, ""},
        ListCase{"BothPortsNamed",
                 PcWithSecondDevice,
                 {"a", "b", {}, {}},
                 "COM1: no device on the bus\n" + kBothCodes,
                 ""},
        // An empty variable names no device, as for the COM table.
        ListCase{
            "AnEmptyVariableNamesNoPort", PcWithSecondDevice, {"", "b", {}, {}}, kBothCodes, ""},
        // Nothing echoes the reset, nor the command's slots and the first
        // bit's two reads that go with it: the receiver of a shorted bus
        // sees one long break, as every command says.
        ListCase{"Shorted", ShortedCom2, {{}, {}, {}, {}}, kShortCircuit, kNoEchoes},
        ListCase{"NoAdapter", NoAdapterOnCom2, {{}, {}, {}, {}}, kShortCircuit, kNoEchoes},
        ListCase{"DamagedCode",
                 DamagedCodeOnCom2,
                 {{}, {}, {}, {}},
                 "",
                 "COM2: the search met a ROM code whose CRC does not fit: there may be devices it "
                 "did not find\n"}),
    [](const ::testing::TestParamInfo<ListCase>& c) { return std::string(c.param.name); });

}  // namespace
