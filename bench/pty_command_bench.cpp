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
//
// The active adapter (owsim --adapter=active, owmem --adapter=active) runs
// Dump, Save, Fill and the page Fill against the same transcripts; its wire
// time is worked out from the chip's timings for the writes owmem makes (see
// ActiveWireSeconds). And where an active adapter is chosen on a port with no
// adapter or a passive one, start-up and a Dump are timed apart.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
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
// ends it. Save: Read Memory of the whole memory. Fill: for each of 128 addresses a Write
// Scratchpad (reset, Skip ROM, command, address, data), a Read Scratchpad (reset, Skip ROM,
// command, address, status, data) and a Copy Scratchpad (reset, Skip ROM, command, address,
// status). Page Fill: for each of 4 pages a Write Scratchpad (reset, Skip ROM, command, address, 32
// bytes), a Read Scratchpad (reset, Skip ROM, command, address, status, 32 bytes), a Copy
// Scratchpad (reset, Skip ROM, command, address, status) and a Read Scratchpad of address and
// status.
const Command kDump{"Dump", "1\n", "7\n", 3, 9 + 132, {}, {}};
const Command kFill{"Fill", "3 55\n", "1\n7\n", 3 * 128, 16 * 128, {}, {}};
const Command kPageFill{"PageFill",        "3 55\n", "1\n7\n", 4 * 4, 4 * (36 + 37 + 5 + 5),
                        {"--page-writes"}, {}};

// With --rom every transaction sends Match ROM and the eight code bytes where
// it sent Skip ROM, and the Dump shows the chosen code without a Read ROM.
const std::string kChosen = "--rom=08123456789ABCF1";
constexpr int kCodeBytes = 8;
const Command kRomDump{"RomDump", "1\n", "7\n", 2, 132 + 1 + kCodeBytes, {kChosen}, {}};
const Command kRomFill{"RomFill", "3 55\n", "1\n7\n", 3 * 128, (16 + 3 * kCodeBytes) * 128,
                       {kChosen}, {}};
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
const Command kRomSave{"RomSave", "5 " + kSavedFile + "\n", "7\n", 1, 132 + kCodeBytes, {kChosen},
                       kSavedFile};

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

// The bus time of a run, where it is known, and the wall time's ratio to it.
void CountBusTime(benchmark::State& state, double wallSeconds, std::optional<double> busSeconds) {
  if (busSeconds) {
    state.counters["bus_s"] = *busSeconds;
    state.counters["wall_per_bus"] = wallSeconds / *busSeconds;
  }
}

// The active adapter's chip at 9600 bit/s with the long-line parameters
// owmem sets: a frame, a reset with its presence detect at flexible speed,
// a write-1 or read slot (write-1 low time 10 us, sample offset 8 us, and
// 49 us) and a write-0 slot (57 us and the recovery of 8 us).
constexpr double kChipFrameSeconds = kBitsPerFrame / 9600.0;
constexpr double kChipResetSeconds = 1096e-6;
constexpr double kChipOneSlotSeconds = 67e-6;
constexpr double kChipZeroSlotSeconds = 65e-6;

using ChipTransaction = std::vector<std::uint8_t>;  // its bytes after the reset
using ChipWrite = std::vector<ChipTransaction>;

// One write's time: each byte sent takes its frame on the line, and its bus
// work starts once it is there and the work before it has ended; the write
// is over once its last reply, a frame after the last byte's work, is back.
// Each transaction is its reset command, data mode, its bytes (0xE3 twice),
// and command mode.
double ChipWriteSeconds(const ChipWrite& write) {
  double arrived = 0;
  double busFree = 0;
  const auto send = [&](double work) {
    arrived += kChipFrameSeconds;
    busFree = std::max(arrived, busFree) + work;
  };
  for (const ChipTransaction& transaction : write) {
    send(kChipResetSeconds);
    send(0);  // data mode
    for (const std::uint8_t byte : transaction) {
      double work = 0;
      for (int bit = 0; bit < kSlotsPerByte; ++bit) {
        work += ((byte >> bit) & 1) != 0 ? kChipOneSlotSeconds : kChipZeroSlotSeconds;
      }
      if (byte == 0xE3) {
        send(0);
      }
      send(work);
    }
    arrived += kChipFrameSeconds;  // command mode
  }
  return std::max(arrived, busFree + kChipFrameSeconds);
}

ChipTransaction Repeated(ChipTransaction head, std::size_t count, std::uint8_t byte) {
  head.insert(head.end(), count, byte);
  return head;
}

// The writes owmem makes for a command on the active adapter: the Dump's
// Read ROM with its Read Memory, then its closing reset; Save's Read Memory;
// the Fill's Write Scratchpad and read-back of each address with the copy of
// the one before, and the last copy alone; the page Fill's Write Scratchpad
// and read-back of the first page, each page's copy and check with the next
// page's, and the last page's copy and check. Data 0x55, E/S as the device
// answers (the ending offset of what was written).
std::vector<ChipWrite> ActiveWrites(const Command& command) {
  const std::string name = command.name;
  const std::uint8_t data = 0x55;
  if (name == "Dump") {
    return {{Repeated({0x33}, 8, 0xFF), Repeated({0xCC, 0xF0, 0, 0}, 128, 0xFF)}, {}};
  }
  if (name == "Save") {
    return {{Repeated({0xCC, 0xF0, 0, 0}, 128, 0xFF)}};
  }
  std::vector<ChipWrite> writes;
  const bool pages = name == "PageFill";
  const std::uint8_t step = pages ? 32 : 1;
  const std::uint8_t end = 128;
  for (std::uint8_t first = 0; first <= end; first += step) {
    ChipWrite write;
    if (first > 0) {
      const auto before = static_cast<std::uint8_t>(first - step);
      write.push_back(
          {0xCC, 0x55, before, 0, static_cast<std::uint8_t>((before + step - 1) & 0x1F)});
      if (pages) {
        write.push_back({0xCC, 0xAA, 0xFF, 0xFF, 0xFF});
      }
    }
    if (first < end) {
      write.push_back(Repeated({0xCC, 0x0F, first, 0}, step, data));
      write.push_back(Repeated({0xCC, 0xAA}, 3 + step, 0xFF));
    }
    writes.push_back(write);
  }
  return writes;
}

// The wire time of the Dump, Save, Fill and page Fill on the active adapter;
// none for the others.
std::optional<double> ActiveWireSeconds(const Command& command) {
  const std::string name = command.name;
  if (name != "Dump" && name != "Save" && name != "Fill" && name != "PageFill") {
    return std::nullopt;
  }
  double seconds = 0;
  for (const ChipWrite& write : ActiveWrites(command)) {
    // A reset alone (the Dump's last) is its command and its reply.
    seconds += write.empty() ? kChipFrameSeconds + kChipResetSeconds + kChipFrameSeconds
                             : ChipWriteSeconds(write);
  }
  return seconds;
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
  CountBusTime(state, commandSeconds / runs,
               owsim.owmemOptions.empty() ? BusSeconds(command) : ActiveWireSeconds(command));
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
  CountBusTime(state, seconds / runs,
               owsim.owmemOptions.empty() ? std::optional(2 * BusSecondsOf(1, kSearchPassSlots))
                                          : std::nullopt);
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
    // owmem, which drives active adapters too, suggests one where a reset got
    // no echo at all; owmem-sim, which does not, says only what it lacked.
    std::string err = expected.err;
    err.insert(err.find(" in time\n") + 8, "; an active adapter? try --adapter=active");
    if (!ended || run.status != expected.status || run.err != err || run.out != expected.out) {
      state.SkipWithError(("not the simulated PC's transcript: " + run.out + run.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  state.counters["start_and_dump_s"] = seconds / static_cast<double>(state.iterations());
  device.Stop();
}

// An active adapter chosen where none answers: owsim with no adapter, or
// with a passive one. Start-up (to the first menu) and a Dump (to the next)
// timed apart; the port is said once to have no chip, and nothing is shown
// as read: the ROM line and every byte of the dump are FF.
void ActiveWithoutChip(benchmark::State& state, const std::vector<std::string>& owsimOptions) {
  harness::OwsimProcess device(OWSIM_PROGRAM, owsimOptions);
  std::vector<std::string> ports = kPorts;
  ports.push_back("OWMEM_COM2=" + device.SlavePath());
  const std::string noChip = "COM2: " + device.SlavePath() + ": no active adapter answers\n";
  const std::string nothingRead = "Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n";
  double startSeconds = 0;
  double dumpSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    harness::ChildProcess owmem(OWMEM_PROGRAM, {"--adapter=active"}, ports);
    const bool started = owmem.ReadUntil(kMenu, kPatience);
    const auto menu = std::chrono::steady_clock::now();
    owmem.Write(kDump.line);
    const bool dumped = owmem.ReadUntil(kMenu, kPatience);
    const auto end = std::chrono::steady_clock::now();
    const harness::Finished run = owmem.Finish(kDump.rest);
    const bool allFF =
        run.out.find("0070 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF") != std::string::npos &&
        run.out.find(" 00 ") == std::string::npos;
    if (!started || !dumped || run.status != 0 || !run.err.starts_with(noChip) ||
        run.out.find(nothingRead) == std::string::npos || !allFF) {
      state.SkipWithError(("something shown as read: " + run.out + run.err).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    startSeconds += std::chrono::duration<double>(menu - start).count();
    dumpSeconds += std::chrono::duration<double>(end - menu).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["start_s"] = startSeconds / runs;
  state.counters["dump_s"] = dumpSeconds / runs;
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
  const Owsim activeSettings[] = {
      {"active_unpaced", {"--adapter=active"}, 3, true, active},
      {"active_paced", {"--adapter=active", "--pace"}, 3, true, active},
      {"active_paced_latency_1ms", {"--adapter=active", "--pace", "--latency=1"}, 3, true, active},
      {"active_paced_latency_16ms",
       {"--adapter=active", "--pace", "--latency=16"},
       3,
       true,
       active},
      {"active_paced_latency_255ms",
       {"--adapter=active", "--pace", "--latency=255"},
       1,
       true,
       active}};
  // The chosen device shares its bus with a second one, behind either adapter.
  std::vector<Owsim> romSettings = {settings[1], settings[3], activeSettings[1], activeSettings[3]};
  for (Owsim& owsim : romSettings) {
    owsim.options.insert(owsim.options.end(), {"--second-device", kSecondDevice});
  }
  const auto add = [](const std::string& name, int iterations, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  };
  const auto addCommand = [&add](const Command* command, const Owsim& owsim) {
    add(std::string(command->name) + "/" + owsim.name, owsim.iterations,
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
    add(std::string("ListTwoDevices/") + owsim.name, owsim.iterations,
        [owsim](benchmark::State& state) { ListTwoDevices(state, owsim); });
  }
  add("StartAndDump/no_adapter", 1, NoAdapter);
  const auto addActiveWithoutChip = [&add](const std::string& name,
                                           const std::vector<std::string>& owsimOptions) {
    add("StartAndDump/" + name, 1,
        [owsimOptions](benchmark::State& state) { ActiveWithoutChip(state, owsimOptions); });
  };
  addActiveWithoutChip("active_no_adapter", {"--no-adapter"});
  addActiveWithoutChip("active_on_passive", {});
  return true;
}();

}  // namespace
