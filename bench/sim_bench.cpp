// The cost of the simulated PC to the machine that runs it: one slot frame,
// one reset with its presence, and the poll loop of a transfer that gets no
// echo for three ticks. Each is driven through the registers as the link
// drives them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace {

using sim::testing::kLsr;
using sim::testing::kRbr;
using sim::testing::RegisterProgram;

constexpr std::uint16_t kBase = 0x2F8;
constexpr std::uint8_t kThr = 0;
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint8_t kTransmitterEmpty = 0x40;

// One frame out and its echo in, with nothing else between: the cost of the frame alone.
std::uint8_t Exchange(RegisterProgram& program, std::uint8_t byte) {
  program.Write(kThr, byte);
  while ((program.Read(kLsr) & kDataReady) == 0) {
  }
  return program.Read(kRbr);
}

// The standard PC's COM2 with its device inside a Read Memory command, so that
// every read slot has the device answering.
struct DeviceSendingData {
  DeviceSendingData() {
    program.SetUp(1);
    program.SetDivisor(11);
    Exchange(program, 0xF0);
    program.SetDivisor(1);
    constexpr std::uint8_t kReadMemoryFromZero[] = {0xCC, 0xF0, 0x00, 0x00};
    for (const std::uint8_t byte : kReadMemoryFromZero) {
      for (int bit = 0; bit < 8; ++bit) {
        Exchange(program, ((byte >> bit) & 1) != 0 ? 0xFF : 0x00);
      }
    }
  }
  std::unique_ptr<sim::Machine> pc = sim::MakeStandardPc();
  RegisterProgram program{*pc, kBase};
};

void ReportVirtualTime(benchmark::State& state, const sim::Machine& pc, sim::Nanoseconds start) {
  state.counters["virtual_us"] = benchmark::Counter(static_cast<double>(pc.Now() - start) / 1000.0,
                                                    benchmark::Counter::kAvgIterations);
}

void BM_SlotFrame(benchmark::State& state) {
  DeviceSendingData bench;
  const sim::Nanoseconds start = bench.pc->Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Exchange(bench.program, 0xFF));
  }
  ReportVirtualTime(state, *bench.pc, start);
}
BENCHMARK(BM_SlotFrame);

void BM_ResetWithPresence(benchmark::State& state) {
  DeviceSendingData bench;
  const sim::Nanoseconds start = bench.pc->Now();
  for (auto _ : state) {
    bench.program.SetDivisor(11);
    benchmark::DoNotOptimize(Exchange(bench.program, 0xF0));
    bench.program.SetDivisor(1);
    while ((bench.program.Read(kLsr) & kTransmitterEmpty) == 0) {
    }
  }
  ReportVirtualTime(state, *bench.pc, start);
}
BENCHMARK(BM_ResetWithPresence);

// A slot on a shorted bus: the program polls LSR and the tick count until
// three ticks have passed, some 165 000 register reads.
void BM_TimeoutPollThreeTicks(benchmark::State& state) {
  auto pc = sim::MakeStandardPc();
  RegisterProgram program(*pc, kBase);
  program.SetUp(1);
  pc->ComPort(2).bus().SetShorted(true);
  const sim::Nanoseconds start = pc->Now();
  for (auto _ : state) {
    program.Write(kThr, 0xFF);
    benchmark::DoNotOptimize(program.Receive(pc->ReadTickCount()));
  }
  ReportVirtualTime(state, *pc, start);
}
BENCHMARK(BM_TimeoutPollThreeTicks)->Unit(benchmark::kMillisecond);

// The benchmark library hands every case a State it may change.
// cppcheck-suppress constParameterCallback
void BM_IdleLineStatusRead(benchmark::State& state) {
  auto pc = sim::MakeStandardPc();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pc->ReadUartRegister(kBase, kLsr));
  }
}
BENCHMARK(BM_IdleLineStatusRead);

}  // namespace
