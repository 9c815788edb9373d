#include "sim/memory_device.h"

#include <algorithm>
#include <cmath>

namespace sim {

void MemoryDevice::SetBitFlips(double rate, std::uint32_t seed) {
  const double clamped = std::clamp(rate, 0.0, 1.0);
  flipAlways_ = clamped >= 1.0;
  flipThreshold_ = flipAlways_ ? 0 : static_cast<std::uint32_t>(std::ldexp(clamped, 32));
  flipGenerator_.seed(seed);
}

bool MemoryDevice::Flip() {
  if (flipAlways_) {
    return true;
  }
  return flipThreshold_ != 0 && flipGenerator_() < flipThreshold_;
}

void MemoryDevice::Prime(bool high, Nanoseconds now) {
  level_ = high;
  resetAt_ = high ? kNever : now + kResetDetectTime;
}

void MemoryDevice::OnLevel(bool high, Nanoseconds now) {
  level_ = high;
  if (high) {
    resetAt_ = kNever;
    CommitReceivedBit();
    if (phase_ == Phase::kAwaitRise) {
      BeginPresence(now);
    }
    return;
  }
  resetAt_ = now + kResetDetectTime;
  if (phase_ == Phase::kSlots && phaseAt_ == kNever) {
    BeginSlot(now);
  }
}

void MemoryDevice::BeginSlot(Nanoseconds now) {
  if (!functions_.Listening()) {
    return;
  }
  phaseAt_ = now + kSlotSampleTime;
  sampling_ = !functions_.Sending();
  if (!sampling_) {
    const bool bit = functions_.SendBit() != Flip();
    pulling_ = !bit;  // a 0 holds the line low until the sample time
  }
}

void MemoryDevice::Fire(Nanoseconds now) {
  if (resetAt_ <= phaseAt_) {
    Reset();
    return;
  }
  EndPhase(now);
}

void MemoryDevice::EndPhase(Nanoseconds now) {
  phaseAt_ = kNever;
  switch (phase_) {
    case Phase::kSlots:
      if (sampling_) {
        sampledBit_ = level_;
        if (level_) {
          CommitReceivedBit();
        }
      }
      pulling_ = false;
      return;
    case Phase::kAlarmHold:
      pulling_ = false;
      phase_ = Phase::kPresenceWait;
      phaseAt_ = now + kPresenceWaitTime;
      return;
    case Phase::kPresenceWait:
      pulling_ = true;
      phase_ = Phase::kPresencePulse;
      phaseAt_ = now + kPresencePulseTime;
      return;
    case Phase::kPresencePulse:
      pulling_ = false;
      phase_ = Phase::kSlots;
      functions_.OnPresence();
      return;
    case Phase::kAwaitRise:
      return;
  }
}

// A slot counts once the line has risen again: a low that goes on into a reset
// pulse carries no bit.
void MemoryDevice::CommitReceivedBit() {
  if (sampledBit_) {
    functions_.ReceiveBit(*sampledBit_);
    sampledBit_.reset();
  }
}

void MemoryDevice::Reset() {
  sampledBit_.reset();
  resetAt_ = kNever;
  phaseAt_ = kNever;
  pulling_ = false;
  phase_ = Phase::kAwaitRise;
  functions_.OnReset();
}

// The alarm hold is the device's own pull, which it never sees (the bus hands
// it the line without it), so the hold does not count as another reset.
void MemoryDevice::BeginPresence(Nanoseconds now) {
  if (alarm_) {
    pulling_ = true;
    phase_ = Phase::kAlarmHold;
    phaseAt_ = now + kAlarmHoldTime;
    return;
  }
  phase_ = Phase::kPresenceWait;
  phaseAt_ = now + kPresenceWaitTime;
}

}  // namespace sim
