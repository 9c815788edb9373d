// The cost of the simulated PC to the machine that runs it: one slot frame,
// one reset with its presence, and the poll loop of a transfer that gets no
// echo for three ticks. Each is driven through the registers as the link
// drives them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "sim/machine.h"

namespace {

constexpr std::uint16_t kBase = 0x2F8;
constexpr std::uint8_t kThr = 0;
constexpr std::uint8_t kRbr = 0;
constexpr std::uint8_t kDll = 0;
constexpr std::uint8_t kLcr = 3;
constexpr std::uint8_t kMcr = 4;
constexpr std::uint8_t kLsr = 5;
constexpr std::uint8_t kDataReady = 0x01;
constexpr std::uint32_t kTransferTicks = 3;

void SetDivisor(sim::Machine& pc, std::uint8_t divisor) {
  pc.WriteUartRegister(kBase, kLcr, 0x83);
  pc.WriteUartRegister(kBase, kDll, divisor);
  pc.WriteUartRegister(kBase, kLcr, 0x03);
}

std::uint8_t Exchange(sim::Machine& pc, std::uint8_t byte) {
  pc.WriteUartRegister(kBase, kThr, byte);
  while ((pc.ReadUartRegister(kBase, kLsr) & kDataReady) == 0) {
  }
  return pc.ReadUartRegister(kBase, kRbr);
}

// The standard PC's COM2 with its device inside a Read Memory command, so that
// every read slot has the device answering.
std::unique_ptr<sim::Machine> DeviceSendingData() {
  auto pc = sim::MakeStandardPc();
  pc->WriteUartRegister(kBase, kMcr, 0x03);
  SetDivisor(*pc, 11);
  Exchange(*pc, 0xF0);
  SetDivisor(*pc, 1);
  constexpr std::uint8_t kReadMemoryFromZero[] = {0xCC, 0xF0, 0x00, 0x00};
  for (const std::uint8_t byte : kReadMemoryFromZero) {
    for (int bit = 0; bit < 8; ++bit) {
      Exchange(*pc, ((byte >> bit) & 1) != 0 ? 0xFF : 0x00);
    }
  }
  return pc;
}

void ReportVirtualTime(benchmark::State& state, const sim::Machine& pc, sim::Nanoseconds start) {
  state.counters["virtual_us"] = benchmark::Counter(static_cast<double>(pc.Now() - start) / 1000.0,
                                                    benchmark::Counter::kAvgIterations);
}

void BM_SlotFrame(benchmark::State& state) {
  const auto pc = DeviceSendingData();
  const sim::Nanoseconds start = pc->Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Exchange(*pc, 0xFF));
  }
  ReportVirtualTime(state, *pc, start);
}
BENCHMARK(BM_SlotFrame);

void BM_ResetWithPresence(benchmark::State& state) {
  const auto pc = DeviceSendingData();
  const sim::Nanoseconds start = pc->Now();
  for (auto _ : state) {
    SetDivisor(*pc, 11);
    benchmark::DoNotOptimize(Exchange(*pc, 0xF0));
    SetDivisor(*pc, 1);
    while ((pc->ReadUartRegister(kBase, kLsr) & 0x40) == 0) {
    }
  }
  ReportVirtualTime(state, *pc, start);
}
BENCHMARK(BM_ResetWithPresence);

std::uint32_t TicksSince(const sim::Machine& pc, std::uint32_t start) {
  const std::uint32_t now = pc.ReadTickCount();
  return now >= start ? now - start : now + (sim::kTicksPerDay - start);
}

// A slot on a shorted bus: the program polls the tick count and LSR until three
// ticks have passed, some 165 000 register reads.
void BM_TimeoutPollThreeTicks(benchmark::State& state) {
  auto pc = sim::MakeStandardPc();
  pc->WriteUartRegister(kBase, kMcr, 0x03);
  SetDivisor(*pc, 1);
  pc->ComPort(2).bus().SetShorted(true);
  const sim::Nanoseconds start = pc->Now();
  std::int64_t reads = 0;
  for (auto _ : state) {
    const std::uint32_t begin = pc->ReadTickCount();
    pc->WriteUartRegister(kBase, kThr, 0xFF);
    while (TicksSince(*pc, begin) < kTransferTicks) {
      benchmark::DoNotOptimize(pc->ReadUartRegister(kBase, kLsr));
      ++reads;
    }
  }
  ReportVirtualTime(state, *pc, start);
  state.counters["lsr_reads"] =
      benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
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
