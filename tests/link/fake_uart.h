// A scripted UART behind the platform operations: it records every register
// access and plays back echoes, line status flags and tick counts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/echo_queue.h"

struct RegisterWrite {
  std::uint8_t offset;
  std::uint8_t value;
  bool operator==(const RegisterWrite&) const = default;
};

class FakeUart {
 public:
  FakeUart();
  ~FakeUart();
  FakeUart(const FakeUart&) = delete;
  FakeUart& operator=(const FakeUart&) = delete;

  // The BIOS COM table, COM1 to COM4.
  std::array<std::uint16_t, 4> comTable{0x3F8, 0x2F8, 0, 0};
  // What comes back on the receive line for each byte written to THR. The
  // first echo of a frame shows DR once the frame has left the transmitter,
  // and delayPolls LSR reads later; a negative delayPolls shows it that many
  // reads before (an 8250's receiver raises DR at the stop bit's centre, while
  // the stop bit is still going out).
  std::function<std::vector<Echo>(std::uint8_t sent)> respond = [](std::uint8_t sent) {
    return std::vector<Echo>{{sent}};
  };
  // A THR write keeps THRE and TEMT clear for this many LSR reads: its frame
  // on the wire.
  int framePolls = 4;
  // The clock advances one tick every pollsPerTick reads of LSR.
  std::uint32_t startTick = 1000;
  int pollsPerTick = 20;

  EchoQueue received;
  std::vector<RegisterWrite> writes;
  std::vector<std::uint32_t> tickReadings;
  int accesses = 0;
  int thrWrites = 0;
  // Writes that would spoil a frame still on the wire: to THR, or a change of
  // the divisor, while TEMT is clear. (The divisor written again with the
  // value it holds changes nothing on the wire.)
  std::vector<RegisterWrite> writesWhileSending;

  void Write(std::uint8_t offset, std::uint8_t value);
  std::uint8_t Read(std::uint8_t offset);
  std::uint32_t Tick();

 private:
  std::uint8_t ReadLineStatus();
  void WriteDivisorLatch(std::uint8_t& latch, std::uint8_t offset, std::uint8_t value);
  void StartFrame(std::uint8_t value);
  long lsrReads_ = 0;
  int sendingPolls_ = 0;  // LSR reads before TEMT shows again
  bool dlab_ = false;
  std::uint8_t dll_ = 0;
  std::uint8_t dlm_ = 0;
};
