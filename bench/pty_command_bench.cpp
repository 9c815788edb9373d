// Dump (command 1), Fill (command 3 with 55: 128 verified writes) and the page
// Fill (the same with --page-writes: 4 verified pages) of owmem against owsim
// over a pseudo-terminal, unpaced, paced to the real bit rates, and paced
// behind a USB converter's latency timer of 1 and 16 ms; each timed
// from the command's line to the next menu, against the time the same bytes
// take on the bus. Every run's whole transcript must be owmem-sim's for the
// same session (after a Fill, a Dump shows what it wrote). And how much of the
// command's wall time owmem spends on the processor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/session.h"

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
};

// Dump: Read ROM (a reset, the command and eight bytes), then Read Memory (a
// reset, the command, two address bytes and 128 bytes). Fill: for each of 128
// addresses a Write Scratchpad (reset, Skip ROM, command, address, data), a
// Read Scratchpad (reset, Skip ROM, command, address, status, data) and a
// Copy Scratchpad (reset, Skip ROM, command, address, status).
// Page Fill: for each of 4 pages a Write Scratchpad (reset, Skip ROM,
// command, address, 32 bytes), a Read Scratchpad (reset, Skip ROM, command,
// address, status, 32 bytes), a Copy Scratchpad (reset, Skip ROM, command,
// address, status) and a Read Scratchpad of address and status.
const Command kDump{"Dump", "1\n", "7\n", 2, 9 + 132, {}};
const Command kFill{"Fill", "3 55\n", "1\n7\n", 3 * 128, 16 * 128, {}};
const Command kPageFill{"PageFill", "3 55\n", "1\n7\n", 4 * 4, 4 * (36 + 37 + 5 + 5),
                        {"--page-writes"}};

double BusSeconds(const Command& command) {
  return command.resets * kBitsPerFrame / kResetRate +
         command.bytes * kSlotsPerByte * kBitsPerFrame / kSlotRate;
}

const std::vector<std::string> kPorts = {"OWMEM_COM1=/nonexistent/owmem-com1",
                                         "OWMEM_COM3=/nonexistent/owmem-com3",
                                         "OWMEM_COM4=/nonexistent/owmem-com4"};

// owmem-sim's transcript of the whole session, once for each command.
const std::string& Reference(const Command& command) {
  static std::map<std::string, std::string> transcripts;
  const std::string session = command.line + command.rest;
  auto found = transcripts.find(command.name);
  if (found == transcripts.end()) {
    const harness::Finished reference =
        harness::RunToEnd(OWMEM_SIM_PROGRAM, command.args, {}, session);
    found = transcripts.emplace(command.name, reference.out).first;
  }
  return found->second;
}

// The reference from the command's line to the menu after it.
std::string CommandOutput(const Command& command) {
  const std::string& reference = Reference(command);
  const std::size_t begin = reference.find(kMenu) + kMenu.size();
  const std::size_t end = reference.find(kMenu, begin) + kMenu.size();
  return reference.substr(begin, end - begin);
}

// The processor time a process has used so far, as the scheduler counts it.
double CpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  schedstat >> nanoseconds;
  return nanoseconds / 1e9;
}

void PtyCommand(benchmark::State& state, const Command& command,
                const std::vector<std::string>& owsimOptions) {
  harness::OwsimProcess device(OWSIM_PROGRAM, owsimOptions);
  std::vector<std::string> ports = kPorts;
  ports.push_back("OWMEM_COM2=" + device.SlavePath());
  const std::string output = CommandOutput(command);
  const auto patience = std::chrono::seconds(120);
  double commandSeconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    harness::ChildProcess owmem(OWMEM_PROGRAM, command.args, ports);
    if (!owmem.ReadUntil(kMenu, patience)) {
      state.SkipWithError("owmem did not start");
      break;
    }
    const double cpuBefore = CpuSeconds(owmem.Pid());
    const auto start = std::chrono::steady_clock::now();
    owmem.Write(command.line);
    const bool ended = owmem.ReadUntil(output, patience);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = CpuSeconds(owmem.Pid()) - cpuBefore;
    const harness::Finished run = owmem.Finish(command.rest);
    if (!ended || run.status != 0 || !run.err.empty() || run.out != Reference(command)) {
      state.SkipWithError(("not owmem-sim's transcript: " + run.out + run.err).c_str());
      break;
    }
    state.SetIterationTime(took.count());
    commandSeconds += took.count();
    cpuSeconds += cpu;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bus_s"] = BusSeconds(command);
  state.counters["wall_per_bus"] = commandSeconds / runs / BusSeconds(command);
  state.counters["owmem_cpu_per_wall"] = cpuSeconds / commandSeconds;
  device.Stop();
}

struct Owsim {
  const char* name;
  std::vector<std::string> options;
  int iterations;  // a Fill at 16 ms takes most of a minute
  bool paced;
};

const bool kRegistered = [] {
  const Owsim settings[] = {{"unpaced", {}, 3, false},
                            {"paced", {"--pace"}, 3, true},
                            {"paced_latency_1ms", {"--pace", "--latency=1"}, 3, true},
                            {"paced_latency_16ms", {"--pace", "--latency=16"}, 1, true}};
  for (const Command* command : {&kDump, &kFill, &kPageFill}) {
    for (const Owsim& owsim : settings) {
      // The page Fill is measured where time counts: at the real bit rate.
      if (command == &kPageFill && !owsim.paced) {
        continue;
      }
      const std::string name = std::string(command->name) + "/" + owsim.name;
      benchmark::RegisterBenchmark(name.c_str(), PtyCommand, *command, owsim.options)
          ->UseManualTime()
          ->Iterations(owsim.iterations)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
