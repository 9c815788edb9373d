/*
 * Maps register offsets onto a transmitter, a receiver and a few latched bytes. Both Read and
 * Write first advance the bus to the time of the access, so a character that ended earlier is
 * already in rbr_ and status_. Received characters come in through OnReceived, which sets status
 * bits; reading the data or line status register clears them again.
 */
#include "sim/uart.h"

namespace sim {

namespace {

enum Offset : std::uint8_t {
  kData = 0,             // RBR, THR; DLL with DLAB
  kInterruptEnable = 1,  // IER; DLM with DLAB
  kInterruptIdentification = 2,
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
  kScratch = 7,
};

constexpr std::uint8_t kLcrDlab = 0x80;
constexpr std::uint8_t kLcrBreak = 0x40;
constexpr std::uint8_t kMcrDtr = 0x01;
constexpr std::uint8_t kMcrRts = 0x02;
constexpr std::uint8_t kMcrMask = 0x1F;
constexpr std::uint8_t kIerMask = 0x0F;
constexpr std::uint8_t kNoInterruptPending = 0x01;
constexpr std::uint8_t kErrorBits = lsr::kOverrun | lsr::kFramingError | lsr::kBreak;

}  // namespace

Uart::Uart(Bus& bus) : bus_(bus) {
  settings_.timing = BitTiming::FromDivisor(Divisor());
  receiver_.SetSink(this);
  bus_.Connect(transmitter_, receiver_);
}

bool Uart::DivisorLatchAccess() const {
  return (lcr_ & kLcrDlab) != 0;
}

void Uart::Write(std::uint8_t offset, std::uint8_t value, Nanoseconds now) {
  bus_.AdvanceTo(now);
  switch (offset) {
    case kData:
      if (DivisorLatchAccess()) {
        WriteDivisorLatch(dll_, value);
      } else {
        transmitter_.Write(value, now);
        // The write may have pulled TX low with a start bit at this very instant, a change that
        // AdvanceTo above could not have seen.
        bus_.Refresh(now);
      }
      return;
    case kInterruptEnable:
      if (DivisorLatchAccess()) {
        WriteDivisorLatch(dlm_, value);
      } else {
        ier_ = static_cast<std::uint8_t>(value & kIerMask);
      }
      return;
    case kLineControl:
      WriteLineControl(value, now);
      return;
    case kModemControl:
      WriteModemControl(value, now);
      return;
    default:
      return;  // IIR and LSR are read-only here, MSR and scratch do nothing
  }
}

void Uart::WriteDivisorLatch(std::uint8_t& latch, std::uint8_t value) {
  latch = value;
  // Each half counts at once: going from 0x000C to 0x0180, low byte first, passes through 0x0080.
  // A frame already being sent keeps its rate, as its times were fixed at its start.
  settings_.timing = BitTiming::FromDivisor(Divisor());
}

void Uart::WriteLineControl(std::uint8_t value, Nanoseconds now) {
  lcr_ = value;
  transmitter_.SetBreak((value & kLcrBreak) != 0);
  bus_.Refresh(now);
}

void Uart::WriteModemControl(std::uint8_t value, Nanoseconds now) {
  mcr_ = static_cast<std::uint8_t>(value & kMcrMask);
  // Both lines are needed: 0x03 powers the adapter, 0x01 or 0x02 alone does not.
  const bool adapterPowered = (mcr_ & kMcrDtr) != 0 && (mcr_ & kMcrRts) != 0;
  bus_.SetPowered(adapterPowered, now);
}

std::uint8_t Uart::Read(std::uint8_t offset, Nanoseconds now) {
  bus_.AdvanceTo(now);
  if (offset == kLineStatus) {
    return ReadLineStatus();  // what a program polls, ahead of the rest
  }
  switch (offset) {
    case kData:
      return DivisorLatchAccess() ? dll_ : ReadReceiver();
    case kInterruptEnable:
      return DivisorLatchAccess() ? dlm_ : ier_;
    case kInterruptIdentification:
      return kNoInterruptPending;
    case kLineControl:
      return lcr_;
    case kModemControl:
      return mcr_;
    case kModemStatus:
      return 0x00;
    case kScratch:
    default:
      return 0xFF;
  }
}

std::uint8_t Uart::PeekLineStatus() const {
  std::uint8_t value = status_;
  // These two bits are derived from the transmitter at each read, so status_ never has to follow
  // it.
  if (transmitter_.HoldingEmpty()) {
    value |= lsr::kHoldingEmpty;
  }
  if (transmitter_.Empty()) {
    value |= lsr::kTransmitterEmpty;
  }
  return value;
}

std::uint8_t Uart::ReadLineStatus() {
  const std::uint8_t value = PeekLineStatus();
  // Cleared only after the value is taken, so each error is reported once. Data ready stays until
  // the data register is read.
  status_ = static_cast<std::uint8_t>(status_ & ~kErrorBits);
  return value;
}

std::uint8_t Uart::ReadReceiver() {
  status_ = static_cast<std::uint8_t>(status_ & ~lsr::kDataReady);
  return rbr_;
}

// The 8250 has no FIFO: a new character replaces one not yet read.
void Uart::OnReceived(const ReceivedByte& byte) {
  std::uint8_t flags = lsr::kDataReady;
  // Data ready still set means the last character was never read; two good characters in a row
  // leave 0x03.
  if ((status_ & lsr::kDataReady) != 0) {
    flags |= lsr::kOverrun;
  }
  if (byte.framingError) {
    flags |= lsr::kFramingError;
  }
  if (byte.breakSeen) {
    flags |= lsr::kBreak;
  }
  rbr_ = byte.data;
  status_ = static_cast<std::uint8_t>(status_ | flags);
}

}  // namespace sim
