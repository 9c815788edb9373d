// owmem on a pseudo-terminal with owsim on the other side must say exactly
// what the same session says on the simulated PC.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "sim/trace_transactions.h"
#include "tests/device/page_cycle.h"
#include "tests/device/transaction_bytes.h"
#include "tests/posix/pty_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"
#include "tests/support/terminal_capture.h"

namespace {

using harness::Finished;
using harness::OwsimProcess;
using harness::RunToEnd;
using pty_sessions::Adapter;
using pty_sessions::Com2On;
using pty_sessions::Joined;
using pty_sessions::kActiveAdapter;
using pty_sessions::kPassiveAdapter;
using pty_sessions::Ports;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// 128 values as Save writes them.
std::string ImageText(const std::function<unsigned(unsigned)>& valueAt) {
  std::string text;
  for (unsigned address = 0; address < 128; ++address) {
    char value[8];
    std::snprintf(value, sizeof value, "%02x%s", valueAt(address),
                  address % 16 == 15 ? "\r\n" : " ");
    text += value;
  }
  return text;
}

// Byte a holds 0xFF - a.
std::string DescendingImage() {
  return ImageText([](unsigned address) { return 0xFF - address; });
}

// Whatever a session leaves in the folder goes with it, also when the test fails.
class OwmemOverPtyTest : public ::testing::Test {
 protected:
  const ScratchDirectory scratch;
  const std::string directory = scratch.Path().string() + "/";
};

void ExpectSameTranscript(const Finished& actual, const Transcript& expected) {
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.status, expected.status);
}

// Either adapter, owsim playing it and owmem told so: the transcripts are the
// passive adapter's on the simulated PC all the same.
class EveryCommandTest : public OwmemOverPtyTest, public ::testing::WithParamInterface<Adapter> {};

// COM1 an adapter on an empty bus and COM2 the standard device, as on the
// simulated PC; every command, two port changes among them.
TEST_P(EveryCommandTest, GivesTheTranscriptOfTheSimulatedPc) {
  const std::vector<std::string>& adapter = GetParam().args;
  const std::string image = directory + "image.txt";
  const std::string saved = directory + "saved.txt";
  const std::string memory = directory + "memory.txt";
  WriteFile(image, DescendingImage());
  const std::string session =
      "1\n2 10 ab\n3 5a\n5 " + saved + "\n4 " + image + "\n6 1\n1\n6 2\n2 7f 01\n1\n8\n7\n";

  const Finished expected = RunToEnd(OWMEM_SIM_PROGRAM, {}, {}, session);
  const std::string expectedSaved = ReadFile(saved);
  std::remove(saved.c_str());

  OwsimProcess emptyBus(OWSIM_PROGRAM, Joined(adapter, {"--no-device"}));
  OwsimProcess device(OWSIM_PROGRAM, Joined(adapter, {"--memory", memory}));
  const Finished actual =
      RunToEnd(OWMEM_PROGRAM, adapter, Ports(emptyBus.SlavePath(), device.SlavePath()), session);
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.err, expected.err);
  EXPECT_EQ(actual.status, expected.status);
  EXPECT_EQ(ReadFile(saved), expectedSaved);
  ASSERT_EQ(expectedSaved.size(), 392u);

  // owsim keeps the memory as the session left it: the image, then 01 at 7f.
  EXPECT_EQ(device.Stop().status, 0);
  std::string final = DescendingImage();
  final.replace(final.size() - 4, 2, "01");
  EXPECT_EQ(ReadFile(memory), final);
  EXPECT_EQ(emptyBus.Stop().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, EveryCommandTest,
                         ::testing::Values(kPassiveAdapter, kActiveAdapter),
                         [](const ::testing::TestParamInfo<Adapter>& a) { return a.param.name; });

sim::MemoryDevice& AddStandardDevice(sim::Bus& bus,
                                     const sim::RomCode& rom = sim::kStandardRomCode) {
  sim::MemoryDevice& device = bus.AddDevice(rom);
  std::iota(device.Memory().begin(), device.Memory().end(), std::uint8_t{0});
  return device;
}

// COM4, the last port, is selected and reset as the others are: named in
// OWMEM_COM4 here, placed at its conventional base on the simulated PC.
TEST_F(OwmemOverPtyTest, ComFourIsSelectedAndResetLikeTheOthers) {
  const std::string session = "6 4\n1\n7\n";
  sim::Machine pc;
  AddStandardDevice(pc.AddComPort(2, 0x2F8).bus());
  AddStandardDevice(pc.AddComPort(4, 0x2E8).bus());
  const SimulatedMachineBinding binding(pc);
  const Transcript expected = RunSession(session);
  EXPECT_NE(expected.out.find("COM port #4 at 0x2e8\nTouchReset:  1 presence pulse no alarm\n"),
            std::string::npos)
      << expected.out;

  OwsimProcess comTwo(OWSIM_PROGRAM, {});
  OwsimProcess comFour(OWSIM_PROGRAM, {});
  std::vector<std::string> environment = Com2On(comTwo.SlavePath());
  environment.back() = "OWMEM_COM4=" + comFour.SlavePath();
  ExpectSameTranscript(RunToEnd(OWMEM_PROGRAM, {}, environment, session), expected);
  EXPECT_EQ(comTwo.Stop().status, 0);
  EXPECT_EQ(comFour.Stop().status, 0);
}

// The same fault staged on owsim and on the simulated PC's COM2.
struct StagedCase {
  const char* name;
  std::vector<std::string> owsimArgs;
  std::function<void(sim::Bus&)> stage;
  const char* session;
};

void PrintTo(const StagedCase& staged, std::ostream* out) {
  *out << staged.name;
}

class StagedSessionTest : public OwmemOverPtyTest,
                          public ::testing::WithParamInterface<std::tuple<StagedCase, Adapter>> {};

TEST_P(StagedSessionTest, GivesTheTranscriptOfTheSimulatedPcStagedAlike) {
  const StagedCase& staged = std::get<0>(GetParam());
  const std::vector<std::string>& adapter = std::get<1>(GetParam()).args;
  sim::Machine pc;
  staged.stage(pc.AddComPort(2, 0x2F8).bus());
  const SimulatedMachineBinding binding(pc);
  const Transcript expected = RunSession(staged.session);

  OwsimProcess owsim(OWSIM_PROGRAM, Joined(adapter, staged.owsimArgs));
  const Finished actual =
      RunToEnd(OWMEM_PROGRAM, adapter, Com2On(owsim.SlavePath()), staged.session);
  ExpectSameTranscript(actual, expected);
  EXPECT_EQ(owsim.Stop().status, 0);

  // The fault shows: the standard device would have answered otherwise.
  const std::unique_ptr<sim::Machine> standard = sim::MakeStandardPc();
  const SimulatedMachineBinding standardBinding(*standard);
  EXPECT_NE(actual.out, RunSession(staged.session).out);
}

const char* const kDumpWriteDump = "1\n2 10 ab\n1\n7\n";

const StagedCase kStagedCases[] = {
    StagedCase{"NoDevice", {"--no-device"}, [](sim::Bus&) {}, kDumpWriteDump},
    StagedCase{"BitErrors",
               {"--bit-errors", "0.02", "--seed", "7"},
               [](sim::Bus& bus) { AddStandardDevice(bus).SetBitFlips(0.02, 7); },
               kDumpWriteDump},
    StagedCase{"WriteProtected",
               {"--write-protect"},
               [](sim::Bus& bus) { AddStandardDevice(bus).SetWriteProtected(true); },
               kDumpWriteDump},
    StagedCase{"RomCode",
               {"--rom", "28:A1:B2:C3:D4:E5:F6:07"},
               [](sim::Bus& bus) {
                 AddStandardDevice(bus, {0x28, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07});
               },
               kDumpWriteDump},
    StagedCase{"SecondDevice",
               {"--second-device", "0811223344556677"},
               [](sim::Bus& bus) {
                 AddStandardDevice(bus);
                 AddStandardDevice(bus, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
               },
               kDumpWriteDump}};

std::string StagedName(const ::testing::TestParamInfo<std::tuple<StagedCase, Adapter>>& c) {
  return std::string(std::get<0>(c.param).name) + std::get<1>(c.param).name;
}

INSTANTIATE_TEST_SUITE_P(Faults, StagedSessionTest,
                         ::testing::Combine(::testing::ValuesIn(kStagedCases),
                                            ::testing::Values(kPassiveAdapter, kActiveAdapter)),
                         StagedName);

// No echo at all: the link's time limits run on the real clock. (Where an
// active adapter is chosen, owmem says that no chip answers: see below.)
INSTANTIATE_TEST_SUITE_P(NoAdapter, StagedSessionTest,
                         ::testing::Combine(::testing::Values(StagedCase{"NoAdapter",
                                                                         {"--no-adapter"},
                                                                         [](sim::Bus& bus) {
                                                                           bus.SetAdapterPresent(
                                                                               false);
                                                                           AddStandardDevice(bus);
                                                                         },
                                                                         "7\n"}),
                                            ::testing::Values(kPassiveAdapter)),
                         StagedName);

// The faults that only the active adapter's chip can show on a pseudo-terminal,
// in its reset reply: the reset codes 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    ChipFaults, StagedSessionTest,
    ::testing::Combine(::testing::Values(StagedCase{"Alarm",
                                                    {"--alarm"},
                                                    [](sim::Bus& bus) {
                                                      AddStandardDevice(bus).SetAlarm(true);
                                                    },
                                                    kDumpWriteDump},
                                         StagedCase{"Shorted",
                                                    {"--shorted"},
                                                    [](sim::Bus& bus) {
                                                      AddStandardDevice(bus);
                                                      bus.SetShorted(true);
                                                    },
                                                    kDumpWriteDump}),
                       ::testing::Values(kActiveAdapter)),
    StagedName);

// The wrong adapter chosen, or none there: a passive port on which nothing
// echoes suggests the active adapter; an active choice on a port where no
// chip answers says so once, and the port then answers nothing.
struct AdapterCase {
  const char* name;
  std::vector<std::string> owsimArgs;
  std::vector<std::string> owmemArgs;
  bool noChipReported;
  const char* dumpLine;
  const char* searchBytes;  // what a search pass exchanges after its reset
};

void PrintTo(const AdapterCase& c, std::ostream* out) {
  *out << c.name;
}

class AdapterMismatchTest : public OwmemOverPtyTest,
                            public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(AdapterMismatchTest, SaysWhatIsWrongAndShowsNothingAsRead) {
  const AdapterCase& c = GetParam();
  OwsimProcess owsim(OWSIM_PROGRAM, c.owsimArgs);
  const Finished actual = RunToEnd(OWMEM_PROGRAM, c.owmemArgs, Com2On(owsim.SlavePath()), "1\n7\n");
  const std::string noChip =
      c.noChipReported ? "COM2: " + owsim.SlavePath() + ": no active adapter answers\n" : "";
  EXPECT_EQ(actual.err, noChip + "COM2: 141 of 141 bytes got no echo in time" + c.dumpLine + "\n");
  EXPECT_TRUE(
      actual.out.starts_with("COM port #2 at 0x2f8\nTouchReset:  3 short circuit to ground\n"
                             "Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n"))
      << actual.out;
  EXPECT_EQ(actual.status, 0);
  EXPECT_EQ(owsim.Stop().status, 0);
}

// --list says so as every command does, on standard error; what it lists
// stays as it was.
TEST_P(AdapterMismatchTest, ListSaysWhatIsWrongAsEveryCommandDoes) {
  const AdapterCase& c = GetParam();
  OwsimProcess owsim(OWSIM_PROGRAM, c.owsimArgs);
  std::vector<std::string> args = c.owmemArgs;
  args.emplace_back("--list");
  const Finished listed = RunToEnd(OWMEM_PROGRAM, args, Com2On(owsim.SlavePath()), "");
  const std::string noChip =
      c.noChipReported ? "COM2: " + owsim.SlavePath() + ": no active adapter answers\n" : "";
  const auto absent = [](const std::string& n) {
    return "COM" + n + ": /nonexistent/owmem-com" + n + ": No such file or directory\nCOM" + n +
           ": no com port found\n";
  };
  EXPECT_EQ(listed.err, absent("1") + noChip + "COM2: " + c.searchBytes + " bytes got no echo in time" +
                            c.dumpLine + "\n" + absent("3") + absent("4"));
  EXPECT_EQ(listed.out, "COM2: no device on the bus: short circuit to ground\n");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(owsim.Stop().status, 0);
}

// A passive pass sends the command's 8 slots and the first bit's 2 reads
// before it knows there is no device; an active one, the command and the
// accelerator's 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterMismatchTest,
    ::testing::Values(
        AdapterCase{"PassiveWithoutAdapter",
                    {"--no-adapter"},
                    {},
                    false,
                    "; an active adapter? try --adapter=active",
                    "10 of 10"},
        AdapterCase{"ActiveOnAPassiveAdapter", {}, {"--adapter=active"}, true, "", "17 of 17"},
        AdapterCase{
            "ActiveWithoutAdapter", {"--no-adapter"}, {"--adapter=active"}, true, "", "17 of 17"}),
    [](const ::testing::TestParamInfo<AdapterCase>& c) { return c.param.name; });

// A port lost while a Fill shows its progress on the terminal: the report
// stands there as it would without the progress line, of which nothing is left.
TEST_F(OwmemOverPtyTest, APortLostDuringAFillIsReportedOnceTheProgressIsErased) {
  OwsimProcess owsim(OWSIM_PROGRAM, {"--pace", "--latency", "16"});
  harness::TerminalCapture terminal;
  std::vector<std::string> environment = Com2On(owsim.SlavePath());
  environment.push_back(terminal.ShellEnvironment());
  harness::ChildProcess owmem(
      "/bin/sh", harness::ShellArguments(OWMEM_PROGRAM, {}, harness::OnTerminal::kBothOutputs),
      environment);
  owmem.Write("3 5a\n");
  const auto patience = std::chrono::seconds(60);
  const std::string shown = terminal.TextUpTo(" Fill 2/128", patience);
  ASSERT_NE(shown.find(" Fill 2/128"), std::string::npos) << shown;
  owsim.Stop();
  EXPECT_EQ(owmem.Finish("7\n").status, 0);

  const std::string screen = harness::Screen(terminal.TextUpTo(harness::kEndMarker, patience));
  EXPECT_NE(screen.find("(hex):COM2: " + owsim.SlavePath() + ": the device hung up\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Fill"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with(kMenu + harness::kEndMarker + "\n")) << screen;
}

// A Fill with page writes through owsim: the transcript, the transactions
// decoded from owsim's trace of its bus and the memory it keeps are those of
// the simulated PC staged alike. The active adapter sends a page's successor
// with its copy check: where a copy is refused that stays on the bus as well
// (the scripted master's page test shows that sequence), the rest is alike.
struct PageFillCase {
  const char* name;
  std::vector<std::string> owsimArgs;
  std::function<void(sim::MemoryDevice&)> stage;
  std::string pageCycle;  // as page_cycle.h names them, each page alike; empty: not alike
  std::string messages;
  bool copiesRefused = false;
};

void PrintTo(const PageFillCase& c, std::ostream* out) {
  *out << c.name;
}

class PageFillTest : public OwmemOverPtyTest,
                     public ::testing::WithParamInterface<std::tuple<PageFillCase, Adapter>> {};

std::vector<sim::Transaction> TracedTransactions(const std::string& path) {
  std::ifstream trace(path);
  return sim::DecodeTrace(trace);
}

TEST_P(PageFillTest, GivesTheSimulatedPcsTranscriptTransactionsAndMemory) {
  const PageFillCase& c = std::get<0>(GetParam());
  const std::vector<std::string>& adapter = std::get<1>(GetParam()).args;
  const std::string session = "3 5a\n7\n";
  sim::Machine pc;
  sim::Bus& bus = pc.AddComPort(2, 0x2F8).bus();
  c.stage(AddStandardDevice(bus));
  bus.RecordTransactions();
  const SimulatedMachineBinding binding(pc);
  const Transcript expected = RunSession(session, {.writeMode = PageWrites});
  EXPECT_TRUE(expected.out.ends_with(kMenu + "Data for polution (hex):" + c.messages + kMenu))
      << expected.out;

  const std::string memory = directory + "memory.txt";
  const std::string trace = directory + "trace.vcd";
  OwsimProcess owsim(OWSIM_PROGRAM,
                     Joined(Joined(adapter, c.owsimArgs), {"--memory", memory, "--trace", trace}));
  const Finished actual = RunToEnd(OWMEM_PROGRAM, Joined(adapter, {"--page-writes"}),
                                   Com2On(owsim.SlavePath()), session);
  ExpectSameTranscript(actual, expected);
  EXPECT_EQ(owsim.Stop().status, 0);

  const auto& device = bus.Device(0).Memory();
  EXPECT_EQ(ReadFile(memory), ImageText([&](unsigned address) { return device[address]; }));
  if (c.copiesRefused && !adapter.empty()) {
    return;
  }
  const std::vector<sim::Transaction> traced = TracedTransactions(trace);
  EXPECT_EQ(traced, bus.Transactions());
  if (c.pageCycle.empty()) {
    return;
  }
  // After the start-up's reset report and Read ROM, each page's cycle.
  ASSERT_GE(traced.size(), 2u);
  std::vector<Bytes> fill;
  for (auto transaction = traced.begin() + 2; transaction != traced.end(); ++transaction) {
    fill.push_back(Sent(*transaction));
  }
  std::vector<Bytes> cycles;
  for (std::uint8_t page = 0; page < 128; page += 32) {
    const std::vector<Bytes> cycle = PageCycleTransactions(c.pageCycle, page, Bytes(32, 0x5A));
    cycles.insert(cycles.end(), cycle.begin(), cycle.end());
  }
  EXPECT_EQ(fill, cycles);
}

const PageFillCase kPageFillCases[] = {
    PageFillCase{"Taken", {}, [](sim::MemoryDevice&) {}, "WRCV", ""},
    PageFillCase{"WriteProtected",
                 {"--write-protect"},
                 [](sim::MemoryDevice& device) { device.SetWriteProtected(true); },
                 "WRCVWRCVWRCV",
                 "Error: Copy not accepted at page 0000\nError: Copy not accepted at page 0020\n"
                 "Error: Copy not accepted at page 0040\nError: Copy not accepted at page 0060\n",
                 true},
    // The last read-back of one page differs in a data byte alone.
    PageFillCase{"BitErrors",
                 {"--bit-errors", "0.003", "--seed", "1"},
                 [](sim::MemoryDevice& device) { device.SetBitFlips(0.003, 1); },
                 "",
                 "Invalid data returned\n"}};

INSTANTIATE_TEST_SUITE_P(Devices, PageFillTest,
                         ::testing::Combine(::testing::ValuesIn(kPageFillCases),
                                            ::testing::Values(kPassiveAdapter, kActiveAdapter)),
                         [](const ::testing::TestParamInfo<std::tuple<PageFillCase, Adapter>>& c) {
                           return std::string(std::get<0>(c.param).name) +
                                  std::get<1>(c.param).name;
                         });

}  // namespace
