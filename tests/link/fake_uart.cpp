/*
 * Simulates a UART whose only clock is the number of line status reads. The platform functions at
 * the end forward to the FakeUart that exists at the time, whatever base address they are given. A
 * transmit write starts a frame and queues its echoes; polling the line status then counts the
 * frame down, moves the echoes on and advances the tick count.
 */
#include "tests/link/fake_uart.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "link/platform.h"
#include "link/uart_registers.h"

namespace {

// Set by the constructor and cleared by the destructor, so a test keeps one FakeUart at a time and
// creates it before any register access.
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
  } else if (dlab_ && offset == uart::kDll) {
    WriteDivisorLatch(dll_, offset, value);
  } else if (dlab_ && offset == uart::kDlm) {
    WriteDivisorLatch(dlm_, offset, value);
  } else if (offset == uart::kThr) {
    StartFrame(value);
  }
}

void FakeUart::WriteDivisorLatch(std::uint8_t& latch, std::uint8_t offset, std::uint8_t value) {
  if (sendingPolls_ > 0 && value != latch) {
    writesWhileSending.push_back({offset, value});
  }
  latch = value;
}

void FakeUart::StartFrame(std::uint8_t value) {
  if (sendingPolls_ > 0) {
    writesWhileSending.push_back({uart::kThr, value});
  }
  ++thrWrites;
  sendingPolls_ = framePolls;
  std::vector<Echo> echoes = respond(value);
  if (!echoes.empty()) {
    // Only the first echo waits for the frame: with framePolls 4, a delay of -1 becomes 3, and -9
    // is held at 0.
    echoes.front().delayPolls = std::max(0, echoes.front().delayPolls + framePolls);
  }
  received.echoes.insert(received.echoes.end(), echoes.begin(), echoes.end());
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
  // Taken before the countdown, so framePolls 4 gives four reads with THRE and TEMT clear, and the
  // fifth shows them.
  const bool sending = sendingPolls_ > 0;
  if (sending) {
    --sendingPolls_;
  }
  const std::uint8_t transmitter = sending ? 0 : uart::kLsrThre | uart::kLsrTemt;
  return static_cast<std::uint8_t>(transmitter | received.PollStatus());
}

std::uint32_t FakeUart::Tick() {
  // With 20 polls a tick, 45 reads make 2 ticks. The sum wraps to 0 at the end of the day, so a
  // startTick close to it tests midnight.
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
