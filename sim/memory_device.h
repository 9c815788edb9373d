// A 1-Wire memory device at standard speed as the bus sees it: it decides from
// the low and high times of the line alone when it is reset, when a slot begins,
// and what a slot carries. The bytes it makes of the bits live in
// DeviceFunctions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "sim/device_functions.h"
#include "sim/time.h"

namespace sim {

class Bus;
class OpenDrainLine;

inline constexpr Nanoseconds kResetDetectTime = 440 * kMicrosecond;
inline constexpr Nanoseconds kPresenceWaitTime = 30 * kMicrosecond;
inline constexpr Nanoseconds kPresencePulseTime = 120 * kMicrosecond;
inline constexpr Nanoseconds kAlarmHoldTime = 480 * kMicrosecond;
inline constexpr Nanoseconds kSlotSampleTime = 30 * kMicrosecond;

class MemoryDevice {
 public:
  explicit MemoryDevice(const RomCode& rom) : functions_(rom) {}
  MemoryDevice(const MemoryDevice&) = delete;
  MemoryDevice& operator=(const MemoryDevice&) = delete;

  const RomCode& Rom() const { return functions_.Rom(); }
  std::array<std::uint8_t, kMemorySize>& Memory() { return functions_.Memory(); }
  const std::array<std::uint8_t, kScratchpadSize>& Scratchpad() const {
    return functions_.Scratchpad();
  }
  std::uint16_t TargetAddress() const { return functions_.TargetAddress(); }
  std::uint8_t EndingStatus() const { return functions_.EndingStatus(); }

  // Staged faults.
  void SetAlarm(bool on) { alarm_ = on; }
  void SetWriteProtected(bool on) { functions_.SetWriteProtected(on); }
  // Each bit the device sends is inverted with probability rate, drawn from a
  // generator seeded with seed, so that a run repeats exactly.
  void SetBitFlips(double rate, std::uint32_t seed);

 private:
  friend class Bus;
  friend class OpenDrainLine;
  class OpenDrainLine;

  enum class Phase : std::uint8_t { kSlots, kAwaitRise, kAlarmHold, kPresenceWait, kPresencePulse };

  // The line as the device sees it: every other driver, not its own pull.
  void Prime(bool high, Nanoseconds now);
  void OnLevel(bool high, Nanoseconds now);
  bool Pulling() const { return pulling_; }
  Nanoseconds NextEvent() const { return phaseAt_ < resetAt_ ? phaseAt_ : resetAt_; }
  void Fire(Nanoseconds now);

  void BeginSlot(Nanoseconds now);
  void EndPhase(Nanoseconds now);
  void Reset();
  void BeginPresence(Nanoseconds now);
  bool Flip();
  void CommitReceivedBit();

  DeviceFunctions functions_;
  bool alarm_ = false;
  std::uint32_t flipThreshold_ = 0;  // out of 2^32
  bool flipAlways_ = false;
  std::mt19937 flipGenerator_;

  bool level_ = true;
  bool pulling_ = false;
  bool sampling_ = false;           // the open slot is one the device reads
  std::optional<bool> sampledBit_;  // read, waiting for the slot to end
  Phase phase_ = Phase::kSlots;
  Nanoseconds phaseAt_ = kNever;
  Nanoseconds resetAt_ = kNever;
};

}  // namespace sim
