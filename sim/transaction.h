// What a logic analyser on the bus would decode: the master's pulses taken
// from the UART's TX pin and the bus line's level, never from a device's state.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/time.h"

namespace sim {

// One byte's worth of slots, least significant bit first. sent: what the
// master's pulses wrote (released before a device samples: 1, held: 0); line:
// what the line showed at each slot's read point (the master's pulse and every
// device's pull together). The last byte of a transaction may have fewer slots.
struct BusByte {
  std::uint8_t sent = 0;
  std::uint8_t line = 0;
  std::uint8_t slots = 8;

  bool operator==(const BusByte&) const = default;
};

// Everything from one reset pulse to the next. The first transaction of a
// recording has reset false when slots came before any reset.
struct Transaction {
  bool reset = false;
  bool presence = false;  // the line fell again after the master released the reset
  std::vector<BusByte> bytes;
  bool alarm = false;  // the line stayed low after the master released the reset, then rose

  bool operator==(const Transaction&) const = default;
};

// The master's TX low for this long or longer is a reset pulse, shorter a slot.
inline constexpr Nanoseconds kResetPulseMinimum = 440 * kMicrosecond;
// A slot whose pulse ends before this point writes a 1.
inline constexpr Nanoseconds kWriteOneLimit = 30 * kMicrosecond;
// Where in a slot the master's read of the line belongs.
inline constexpr Nanoseconds kReadSamplePoint = 15 * kMicrosecond;
// How long after the master releases a reset pulse an answer still belongs to
// it: long enough for an alarm's hold and the presence pulse after it.
inline constexpr Nanoseconds kPresenceWindow = 1000 * kMicrosecond;

class TransactionDecoder {
 public:
  void Prime(bool txLow, bool lineHigh);
  void OnLevels(bool txLow, bool lineHigh, Nanoseconds now);

  Nanoseconds NextEvent() const { return sampleAt_; }
  void Fire(Nanoseconds now);

  const std::vector<Transaction>& Transactions() const { return transactions_; }
  void Clear() {
    transactions_.clear();
    watchingPresence_ = false;
  }

 private:
  void OnTxFall(Nanoseconds now);
  void OnTxRise(Nanoseconds now, bool lineHigh);
  void OnLineChange(bool lineHigh, Nanoseconds now);
  void RecordSlot(bool sent, bool line);
  Transaction& Current();

  std::vector<Transaction> transactions_;
  bool txLow_ = false;
  bool lineHigh_ = false;
  Nanoseconds fallAt_ = 0;
  Nanoseconds sampleAt_ = kNever;
  bool sampled_ = false;  // the line's level at the read point is known
  bool sampledLine_ = false;
  bool released_ = false;  // the slot's pulse has ended
  bool sentBit_ = false;
  bool watchingPresence_ = false;
  bool lowAtRelease_ = false;
  Nanoseconds releasedAt_ = 0;
};

}  // namespace sim
