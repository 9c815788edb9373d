// A Fill (command 3: 128 verified writes, 384 resets and 16 384 time slots)
// of owmem against owsim over a pseudo-terminal, unpaced and paced, against
// the time the same bytes take on the bus at the real bit rates; and how much
// of its wall time owmem spends on the processor.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

constexpr double kBitsPerFrame = 10;
constexpr double kResetRate = 115200.0 / 11;
constexpr double kSlotRate = 115200.0;

// Start-up (two resets, Read ROM and the eight ROM bytes), then the Fill.
constexpr double kResets = 2 + 384;
constexpr double kSlots = 9 * 8 + 16384;
constexpr double kBusSeconds =
    kResets * kBitsPerFrame / kResetRate + kSlots * kBitsPerFrame / kSlotRate;

const std::string kFillSession = "3 55\n7\n";

void PtyFill(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  harness::OwsimProcess device(
      OWSIM_PROGRAM, paced ? std::vector<std::string>{"--pace"} : std::vector<std::string>{});
  const std::vector<std::string> ports = {
      "OWMEM_COM1=/nonexistent/owmem-com1", "OWMEM_COM2=" + device.SlavePath(),
      "OWMEM_COM3=/nonexistent/owmem-com3", "OWMEM_COM4=/nonexistent/owmem-com4"};
  double wallSeconds = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const harness::Finished run = harness::RunToEnd(OWMEM_PROGRAM, {}, ports, kFillSession);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (run.status != 0 || !run.err.empty() ||
        run.out.find("presence pulse no alarm") == std::string::npos ||
        run.out.find("Error") != std::string::npos) {
      state.SkipWithError(("the fill did not run cleanly: " + run.err).c_str());
      break;
    }
    state.SetIterationTime(wall.count());
    wallSeconds += wall.count();
    cpuSeconds += run.cpuSeconds;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bus_s"] = kBusSeconds;
  state.counters["wall_per_bus"] = wallSeconds / runs / kBusSeconds;
  state.counters["owmem_cpu_per_wall"] = cpuSeconds / wallSeconds;
  device.Stop();
}

BENCHMARK(PtyFill)->ArgName("paced")->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(
    benchmark::kMillisecond);

}  // namespace
