/*
 * Rebuilds resets and bit slots from timed TX and line levels. A TX fall schedules a line sample;
 * the slot is recorded once both sample and release are known, whichever comes last. The caller
 * must fire a due sample before passing on later levels.
 */
#include "sim/transaction.h"

namespace sim {

void TransactionDecoder::Prime(bool txLow, bool lineHigh) {
  txLow_ = txLow;
  lineHigh_ = lineHigh;
  fallAt_ = 0;
}

void TransactionDecoder::OnLevels(bool txLow, bool lineHigh, Nanoseconds now) {
  // TX goes first, so a line rise at the moment of release finds lowAtRelease_ false and is not
  // taken for an alarm.
  if (txLow != txLow_) {
    txLow_ = txLow;
    if (txLow) {
      OnTxFall(now);
    } else {
      OnTxRise(now, lineHigh);
    }
  }
  if (lineHigh != lineHigh_) {
    lineHigh_ = lineHigh;
    OnLineChange(lineHigh, now);
  }
}

void TransactionDecoder::OnTxFall(Nanoseconds now) {
  watchingPresence_ = false;
  fallAt_ = now;
  sampleAt_ = now + kReadSamplePoint;
  sampled_ = false;
  released_ = false;
}

void TransactionDecoder::OnTxRise(Nanoseconds now, bool lineHigh) {
  const Nanoseconds low = now - fallAt_;
  // A reset pulse's sample fired long before, but with released_ false it recorded no slot.
  if (low >= kResetPulseMinimum) {
    transactions_.push_back(
        Transaction{.reset = true, .presence = false, .bytes = {}, .alarm = false});
    sampleAt_ = kNever;
    watchingPresence_ = true;
    lowAtRelease_ = !lineHigh;
    releasedAt_ = now;
    return;
  }
  sentBit_ = low < kWriteOneLimit;
  released_ = true;
  // A 60 µs low was sampled at 15 µs and is recorded here as a 0; a 5 µs low waits for Fire and
  // counts as a 1.
  if (sampled_) {
    RecordSlot(sentBit_, sampledLine_);
  }
}

// The answer to a reset: the line held low on past the master's release (an
// alarm), then one presence pulse, which closes the window.
void TransactionDecoder::OnLineChange(bool lineHigh, Nanoseconds now) {
  if (!watchingPresence_ || txLow_ || now - releasedAt_ > kPresenceWindow) {
    watchingPresence_ = false;
    return;
  }
  // There is an entry: watching starts only after a reset is pushed, and Clear ends it.
  Transaction& transaction = transactions_.back();
  if (!lineHigh) {
    transaction.presence = true;
  } else if (transaction.presence) {
    watchingPresence_ = false;
  } else if (lowAtRelease_) {
    transaction.alarm = true;
  }
}

void TransactionDecoder::Fire(Nanoseconds) {
  sampleAt_ = kNever;
  sampled_ = true;
  sampledLine_ = lineHigh_;
  if (released_) {
    RecordSlot(sentBit_, sampledLine_);
  }
}

Transaction& TransactionDecoder::Current() {
  if (transactions_.empty()) {
    transactions_.emplace_back();
  }
  return transactions_.back();
}

void TransactionDecoder::RecordSlot(bool sent, bool line) {
  std::vector<BusByte>& bytes = Current().bytes;
  if (bytes.empty() || bytes.back().slots == 8) {
    bytes.push_back(BusByte{.sent = 0, .line = 0, .slots = 0});
  }
  BusByte& byte = bytes.back();
  // Slots so far give the bit's place: after three, the next is 0x08.
  const auto bit = static_cast<std::uint8_t>(1u << byte.slots);
  if (sent) {
    byte.sent = static_cast<std::uint8_t>(byte.sent | bit);
  }
  if (line) {
    byte.line = static_cast<std::uint8_t>(byte.line | bit);
  }
  ++byte.slots;
}

}  // namespace sim
