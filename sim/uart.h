// The 8250 register set of one serial port (no FIFO, no interrupts raised),
// whose TX and RX the passive adapter joins to a bus. Its frames are always
// 8N1 (frame.h): the word length, stop and parity bits of LCR read back as
// written and change nothing, so parity errors never show.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/frame.h"
#include "sim/receiver.h"
#include "sim/time.h"
#include "sim/transmitter.h"

namespace sim {

// The model's own line status bits, not the program's: as an independent
// witness it must not share a wrong bit with the code it tests.
namespace lsr {
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kFramingError = 0x08;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kHoldingEmpty = 0x20;
inline constexpr std::uint8_t kTransmitterEmpty = 0x40;
}  // namespace lsr

class Uart : private ReceiveSink {
 public:
  explicit Uart(Bus& bus);
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  std::uint16_t Divisor() const { return static_cast<std::uint16_t>(dll_ | (dlm_ << 8)); }
  std::uint8_t LineControl() const { return lcr_; }
  std::uint8_t ModemControl() const { return mcr_; }
  // The line status as a read would show it, without a read's side effects.
  std::uint8_t PeekLineStatus() const;

 private:
  // Register accesses come through the Machine, which keeps track of them.
  friend class Machine;

  // A register access at time now; the bus is brought up to now first.
  void Write(std::uint8_t offset, std::uint8_t value, Nanoseconds now);
  std::uint8_t Read(std::uint8_t offset, Nanoseconds now);

  void OnReceived(const ReceivedByte& byte) override;
  bool DivisorLatchAccess() const;
  void WriteLineControl(std::uint8_t value, Nanoseconds now);
  void WriteModemControl(std::uint8_t value, Nanoseconds now);
  void WriteDivisorLatch(std::uint8_t& latch, std::uint8_t value);
  std::uint8_t ReadLineStatus();
  std::uint8_t ReadReceiver();

  Bus& bus_;
  LineSettings settings_;
  Transmitter transmitter_{settings_};
  Receiver receiver_{settings_};

  std::uint8_t dll_ = 0;
  std::uint8_t dlm_ = 0;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t rbr_ = 0;
  std::uint8_t status_ = 0;  // DR, OE, FE and BI
};

}  // namespace sim
