// Dump (command 1), Save (command 5: the memory into a file), Fill (command 3
// with 55: 128 verified writes) and the page Fill (the same with
// --page-writes: 4 verified pages, paced only) of owmem
// against owsim over a pseudo-terminal, unpaced, paced to the real bit rates,
// and paced behind a USB converter's latency timer of 1, 16, 64 and 255 ms;
// each timed from the command's line to the next menu, against the time the
// same bytes take on the bus. Every run's whole transcript must be owmem-sim's
// for the same session (after a Fill, a Dump shows what it wrote), and a
// saved file owmem-sim's saved file. With them:
// how much of the command's wall time owmem spends on the processor, and its
// round trips: the writes it makes to the port for the command (its write
// calls less those owmem-sim makes for the same command, which are its console
// output). The same commands with --rom, which addresses the device by Match
// ROM and its code in place of Skip ROM, paced and behind a 16 ms timer.
// Then --list with two devices on the bus (two search passes), timed from
// owmem's start to its end, with its round trips: its writes less one for
// each line it prints (standard output is unbuffered). Last, start-up and a
// Dump with no adapter (owsim --no-adapter), where nothing ever comes back,
// timed from owmem's start.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

constexpr double kBitsPerFrame = 10;
constexpr double kResetRate = 115200.0 / 11;
constexpr double kSlotRate = 115200.0;
constexpr int kSlotsPerByte = 8;

struct Command {
  const char* name;
  std::string line;
  // What follows it in the session: a check of its result, then Exit.
  std::string rest;
  int resets;
  int bytes;
  std::vector<std::string> args;  // of both owmem and owmem-sim
  std::string savedFile;          // the file it writes, if any
};

// Dump: Read ROM (a reset, the command and eight bytes), then Read Memory (a
// reset, the command, two address bytes and 128 bytes) and the reset that
// ends it. Save: Read Memory of the whole memory. Fill: for each of 128 addresses a Write Scratchpad (reset, Skip
// ROM, command, address, data), a Read Scratchpad (reset, Skip ROM, command,
// address, status, data) and a Copy Scratchpad (reset, Skip ROM, command,
// address, status). Page Fill: for each of 4 pages a Write Scratchpad (reset,
// Skip ROM, command, address, 32 bytes), a Read Scratchpad (reset, Skip ROM,
// command, address, status, 32 bytes), a Copy Scratchpad (reset, Skip ROM,
// command, address, status) and a Read Scratchpad of address and status.
const Command kDump{"Dump", "1\n", "7\n", 3, 9 + 132, {}, {}};
const Command kFill{"Fill", "3 55\n", "1\n7\n", 3 * 128, 16 * 128, {}, {}};
const Command kPageFill{
    "PageFill", "3 55\n", "1\n7\n", 4 * 4, 4 * (36 + 37 + 5 + 5), {"--page-writes"}, {}};

// With --rom every transaction sends Match ROM and the eight code bytes where
// it sent Skip ROM, and the Dump shows the chosen code without a Read ROM.
const std::string kChosen = "--rom=08123456789ABCF1";
constexpr int kCodeBytes = 8;
const Command kRomDump{"RomDump", "1\n", "7\n", 2, 132 + 1 + kCodeBytes, {kChosen}, {}};
const Command kRomFill{
    "RomFill", "3 55\n", "1\n7\n", 3 * 128, (16 + 3 * kCodeBytes) * 128, {kChosen}, {}};
const Command kRomPageFill{"RomPageFill",
                           "3 55\n",
                           "1\n7\n",
                           4 * 4,
                           4 * (36 + 37 + 5 + 5 + 4 * kCodeBytes),
                           {"--page-writes", kChosen},
                           {}};

// Removed with the file in it when the benchmark ends.
const ScratchDirectory kScratch;
const std::string kSavedFile = (kScratch.Path() / "saved.txt").string();
const Command kSave{"Save", "5 " + kSavedFile + "\n", "7\n", 1, 132, {}, kSavedFile};
const Command kRomSave{
    "RomSave", "5 " + kSavedFile + "\n", "7\n", 1, 132 + kCodeBytes, {kChosen}, kSavedFile};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double BusSecondsOf(int resets, int slots) {
  return resets * kBitsPerFrame / kResetRate + slots * kBitsPerFrame / kSlotRate;
}

double BusSeconds(const Command& command) {
  return BusSecondsOf(command.resets, command.bytes * kSlotsPerByte);
}

const std::vector<std::string> kPorts = {"OWMEM_COM1=/nonexistent/owmem-com1",
                                         "OWMEM_COM3=/nonexistent/owmem-com3",
                                         "OWMEM_COM4=/nonexistent/owmem-com4"};

// A Fill behind a 255 ms latency timer takes some 200 s.
constexpr auto kPatience = std::chrono::seconds(400);

// The write calls a process has made so far.
long WriteCalls(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string field;
  long value = 0;
  while (io >> field >> value) {
    if (field == "syscw:") {
      return value;
    }
  }
  return -1;
}

// The processor time a process has used so far, as the scheduler counts it.
double CpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e9;
}

// owmem-sim's run of a whole session, and the write calls of one command in it.
struct Reference {
  harness::Finished run;
  long commandWrites = 0;
  std::string saved;  // what the command wrote into its file
};

std::string Session(const Command& command) {
  return command.line + command.rest;
}

// The reference from the command's line to the menu after it.
std::string CommandOutput(const std::string& out) {
  const std::size_t begin = out.find(kMenu) + kMenu.size();
  const std::size_t end = out.find(kMenu, begin) + kMenu.size();
  return out.substr(begin, end - begin);
}

const Reference& SimulatedPc(const Command& command) {
  static std::map<std::string, Reference> references;
  auto found = references.find(command.name);
  if (found == references.end()) {
    Reference reference;
    reference.run = harness::RunToEnd(OWMEM_SIM_PROGRAM, command.args, {}, Session(command));
    reference.saved = command.savedFile.empty() ? "" : ReadFile(command.savedFile);
    harness::ChildProcess sim(OWMEM_SIM_PROGRAM, command.args, {});
    sim.ReadUntil(kMenu, kPatience);
    const long before = WriteCalls(sim.Pid());
    sim.Write(command.line);
    sim.ReadUntil(CommandOutput(reference.run.out), kPatience);
    reference.commandWrites = WriteCalls(sim.Pid()) - before;
    sim.Finish(command.rest);
    found = references.emplace(command.name, reference).first;
  }
  return found->second;
}

struct Owsim {
  const char* name;
  std::vector<std::string> options;
  int iterations;
  bool pageFill;  // the page Fill is measured here too
  // What owmem is told of the adapter; none: the passive adapter, whose bus
  // time the ratios are worked out from.
  std::vector<std::string> owmemOptions{};
};

// owmem's arguments for a run on owsim.
std::vector<std::string> OwmemArguments(std::vector<std::string> args, const Owsim& owsim) {
  args.insert(args.end(), owsim.owmemOptions.begin(), owsim.owmemOptions.end());
  return args;
}

// The bus time of a run and the wall time's ratio to it, for the passive
// adapter.
void CountBusTime(benchmark::State& state, const Owsim& owsim, double wallSeconds,
                  double busSeconds) {
  if (owsim.owmemOptions.empty()) {
    state.counters["bus_s"] = busSeconds;
    state.counters["wall_per_bus"] = wallSeconds / busSeconds;
  }
}

void PtyCommand(benchmark::State& state, const Command& command, const Owsim& owsim) {
  harness::OwsimProcess device(OWSIM_PROGRAM, owsim.options);
  std::vector<std::string> ports = kPorts;
  ports.push_back("OWMEM_COM2=" + device.SlavePath());
  const Reference& reference = SimulatedPc(command);
  const std::string output = CommandOutput(reference.run.out);
  double commandSeconds = 0;
  double cpuSeconds = 0;
  long writes = 0;
  for (auto _ : state) {
    // A file left by an earlier run proves nothing.
    if (!command.savedFile.empty()) {
      std::filesystem::remove(command.savedFile);
    }
    harness::ChildProcess owmem(OWMEM_PROGRAM, OwmemArguments(command.args, owsim), ports);
    if (!owmem.ReadUntil(kMenu, kPatience)) {
      state.SkipWithError("owmem did not start");
      break;
    }
    const double cpuBefore = CpuSeconds(owmem.Pid());
    const long writesBefore = WriteCalls(owmem.Pid());
    const auto start = std::chrono::steady_clock::now();
    owmem.Write(command.line);
    const bool ended = owmem.ReadUntil(output, kPatience);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = CpuSeconds(owmem.Pid()) - cpuBefore;
    writes += WriteCalls(owmem.Pid()) - writesBefore - reference.commandWrites;
    const harness::Finished run = owmem.Finish(command.rest);
    if (!ended || run.status != 0 || run.err != reference.run.err || run.out != reference.run.out) {
      state.SkipWithError(("not owmem-sim's transcript: " + run.out + run.err).c_str());
      break;
    }
    if (!command.savedFile.empty() && ReadFile(command.savedFile) != reference.saved) {
      state.SkipWithError("not owmem-sim's saved file");
      break;
    }
    state.SetIterationTime(took.count());
    commandSeconds += took.count();
    cpuSeconds += cpu;
  }
  const double runs = static_cast<double>(state.iterations());
  CountBusTime(state, owsim, commandSeconds / runs, BusSeconds(command));
  state.counters["owmem_cpu_per_wall"] = cpuSeconds / commandSeconds;
  state.counters["round_trips"] = static_cast<double>(writes) / runs;
  device.Stop();
}

// A search pass: its reset, the command's 8 slots, and for each of the 64 ROM
// bits two read slots and a write slot.
constexpr int kSearchPassSlots = 8 + 64 * 3;
const std::string kSecondDevice = "08A1B2C3D4E5F643";
const std::string kListed = "COM2: 08 12 34 56 78 9A BC F1\nCOM2: 08 A1 B2 C3 D4 E5 F6 43\n";

// --list with the standard device and a second one on COM2 (owsim's options
// name it): two passes.
void ListTwoDevices(benchmark::State& state, const Owsim& owsim) {
  harness::OwsimProcess device(OWSIM_PROGRAM, owsim.options);
  const std::vector<std::string> ports = {"OWMEM_COM2=" + device.SlavePath()};
  const long lines = static_cast<long>(std::count(kListed.begin(), kListed.end(), '\n'));
  double seconds = 0;
  long writes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    harness::ChildProcess owmem(OWMEM_PROGRAM, OwmemArguments({"--list"}, owsim), ports);
    const bool listed = owmem.ReadUntil(kListed, kPatience);
    // Ended, but not yet reaped, so that its write count can still be read.
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(owmem.Pid()), &ended, WEXITED | WNOWAIT);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    writes += WriteCalls(owmem.Pid()) - lines;
    const harness::Finished run = owmem.Finish();
    if (!listed || run.status != 0 || run.out != kListed || !run.err.empty()) {
      state.SkipWithError(("not the two devices: " + run.out + run.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  const double runs = static_cast<double>(state.iterations());
  CountBusTime(state, owsim, seconds / runs, 2 * BusSecondsOf(1, kSearchPassSlots));
  state.counters["round_trips"] = static_cast<double>(writes) / runs;
  device.Stop();
}

// What the simulated PC says with no adapter on COM2: nothing comes back.
Transcript WithoutAdapter(const std::string& session) {
  sim::Machine pc;
  sim::Bus& bus = pc.AddComPort(2, 0x2F8).bus();
  bus.SetAdapterPresent(false);
  bus.AddDevice(sim::kStandardRomCode);
  const SimulatedMachineBinding binding(pc);
  return RunSession(session);
}

// Start-up and a Dump where nothing answers, from owmem's start to the menu
// after the dump.
void NoAdapter(benchmark::State& state) {
  harness::OwsimProcess device(OWSIM_PROGRAM, {"--no-adapter"});
  std::vector<std::string> ports = kPorts;
  ports.push_back("OWMEM_COM2=" + device.SlavePath());
  const Transcript expected = WithoutAdapter(Session(kDump));
  const std::string throughDump =
      expected.out.substr(0, expected.out.find(kMenu, expected.out.find(kMenu) + 1) + kMenu.size());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    harness::ChildProcess owmem(OWMEM_PROGRAM, {}, ports);
    owmem.Write(kDump.line);
    const bool ended = owmem.ReadUntil(throughDump, kPatience);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const harness::Finished run = owmem.Finish(kDump.rest);
    if (!ended || run.status != expected.status || run.err != expected.err ||
        run.out != expected.out) {
      state.SkipWithError(("not the simulated PC's transcript: " + run.out + run.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  state.counters["start_and_dump_s"] = seconds / static_cast<double>(state.iterations());
  device.Stop();
}

const bool kRegistered = [] {
  const Owsim settings[] = {{"unpaced", {}, 3, false},
                            {"paced", {"--pace"}, 3, true},
                            {"paced_latency_1ms", {"--pace", "--latency=1"}, 3, true},
                            // Three runs: a command ends on the timer's next expiry,
                            // up to 16 ms after its last echo, wherever that falls.
                            {"paced_latency_16ms", {"--pace", "--latency=16"}, 3, true},
                            {"paced_latency_64ms", {"--pace", "--latency=64"}, 1, false},
                            {"paced_latency_255ms", {"--pace", "--latency=255"}, 1, false}};
  const std::vector<std::string> active = {"--adapter=active"};
  const Owsim activeSettings[] = {{"active_paced", {"--adapter=active", "--pace"}, 3, true, active},
                                  {"active_paced_latency_16ms",
                                   {"--adapter=active", "--pace", "--latency=16"},
                                   3,
                                   true,
                                   active}};
  // The chosen device shares its bus with a second one, behind either adapter.
  std::vector<Owsim> romSettings = {settings[1], settings[3], activeSettings[0], activeSettings[1]};
  for (Owsim& owsim : romSettings) {
    owsim.options.insert(owsim.options.end(), {"--second-device", kSecondDevice});
  }
  const auto add = [](const std::string& name, const Owsim& owsim, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->UseManualTime()
        ->Iterations(owsim.iterations)
        ->Unit(benchmark::kMillisecond);
  };
  const auto addCommand = [&add](const Command* command, const Owsim& owsim) {
    add(std::string(command->name) + "/" + owsim.name, owsim,
        [command, owsim](benchmark::State& state) { PtyCommand(state, *command, owsim); });
  };
  for (const Command* command : {&kDump, &kSave, &kFill, &kPageFill}) {
    for (const Owsim& owsim : settings) {
      if (command != &kPageFill || owsim.pageFill) {
        addCommand(command, owsim);
      }
    }
    for (const Owsim& owsim : activeSettings) {
      addCommand(command, owsim);
    }
  }
  for (const Command* command : {&kRomDump, &kRomSave, &kRomFill, &kRomPageFill}) {
    for (const Owsim& owsim : romSettings) {
      addCommand(command, owsim);
    }
  }
  for (const Owsim& owsim : romSettings) {
    add(std::string("ListTwoDevices/") + owsim.name, owsim,
        [owsim](benchmark::State& state) { ListTwoDevices(state, owsim); });
  }
  benchmark::RegisterBenchmark("StartAndDump/no_adapter", NoAdapter)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
