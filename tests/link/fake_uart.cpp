#include "tests/link/fake_uart.h"

#include <cstdio>
#include <cstdlib>

#include "link/platform.h"
#include "link/uart_registers.h"

namespace {

FakeUart* current = nullptr;

// A wait that never ends would hang the test run; end it loudly instead.
constexpr long kRunawayPolls = 10'000'000;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

}  // namespace

FakeUart::FakeUart() {
  current = this;
}
FakeUart::~FakeUart() {
  current = nullptr;
}

void FakeUart::Write(std::uint8_t offset, std::uint8_t value) {
  ++accesses;
  writes.push_back({offset, value});
  if (offset == uart::kLcr) {
    dlab_ = (value & uart::kLcrDlab) != 0;
  } else if (offset == uart::kThr && !dlab_) {
    ++thrWrites;
    for (const Echo& echo : respond(value)) {
      received.echoes.push_back(echo);
    }
  }
}

std::uint8_t FakeUart::Read(std::uint8_t offset) {
  ++accesses;
  if (offset == uart::kLsr) {
    return ReadLineStatus();
  }
  if (offset == uart::kRbr) {
    return received.Take().value_or(0);
  }
  return 0;
}

std::uint8_t FakeUart::ReadLineStatus() {
  if (++lsrReads_ > kRunawayPolls) {
    std::fprintf(stderr, "FakeUart: runaway poll loop\n");
    std::abort();
  }
  return static_cast<std::uint8_t>(uart::kLsrThre | uart::kLsrTemt | received.PollStatus());
}

std::uint32_t FakeUart::Tick() {
  const auto elapsed = static_cast<std::uint32_t>(lsrReads_ / pollsPerTick);
  const std::uint32_t tick = (startTick + elapsed) % kTicksPerDay;
  tickReadings.push_back(tick);
  return tick;
}

void WriteUartRegister(std::uint16_t, std::uint8_t offset, std::uint8_t value) {
  current->Write(offset, value);
}

std::uint8_t ReadUartRegister(std::uint16_t, std::uint8_t offset) {
  return current->Read(offset);
}

std::uint16_t ReadComPortBase(std::uint8_t number) {
  return current->comTable.at(static_cast<std::size_t>(number - 1));
}

std::uint32_t ReadTickCount() {
  return current->Tick();
}
