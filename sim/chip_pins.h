// An active adapter's chip as the bus sees it: it pulls the line low and
// samples it by its own timing, one step at a time (a reset with its
// presence detect, a time slot, or a pulse that only takes time), and tells
// its listener what each step found when it ends.
#pragma once

#include <cstdint>

#include "sim/line_ends.h"
#include "sim/time.h"

namespace sim {

struct ResetTiming {
  Nanoseconds low;         // the reset pulse
  Nanoseconds watch;       // after it, the time the chip watches for a presence pulse
  Nanoseconds promptRise;  // a line that rises later than this after the pulse is held by a device
};

// A slot that writes 1 is also the slot that reads.
struct SlotTiming {
  Nanoseconds oneLow;  // the chip's pulse
  Nanoseconds oneLength;
  Nanoseconds zeroLow;
  Nanoseconds zeroLength;
  Nanoseconds sample;  // from the slot's start to the chip's read of the line
};

// What a reset found, as the chip's reply carries it in bits 1-0.
enum ResetFound : std::uint8_t {
  kResetShorted = 0b00,
  kResetPresence = 0b01,
  kResetAlarm = 0b10,
  kResetNoPresence = 0b11,
};

class StepListener {
 public:
  // found: for a reset its ResetFound, for a slot the bit the line carried,
  // for a pulse 0.
  virtual void OnStepDone(std::uint8_t found, Nanoseconds now) = 0;

 protected:
  ~StepListener() = default;
};

class ChipPins {
 public:
  explicit ChipPins(StepListener& listener) : listener_(listener) {}
  ChipPins(const ChipPins&) = delete;
  ChipPins& operator=(const ChipPins&) = delete;

  LineDriver& driver() { return driver_; }
  LineReader& reader() { return reader_; }

  // Each starts a step at now; the bus must then be refreshed. A step ends
  // when its time is up (a reset after an alarm once the line has risen
  // again); a pulse of kNever ends only when Abort ends it.
  void Reset(const ResetTiming& timing, Nanoseconds now);
  void Slot(bool writeOne, const SlotTiming& timing, Nanoseconds now);
  void Pulse(Nanoseconds duration, Nanoseconds now);
  // Drops the step under way, releasing the line: no listener call.
  void Abort();

 private:
  enum class Step : std::uint8_t { kNone, kReset, kSlot, kPulse };

  class Driver final : public LineDriver {
   public:
    explicit Driver(ChipPins& pins) : pins_(pins) {}
    bool Low() const override { return pins_.releaseAt_ != kNever; }
    Nanoseconds NextEvent() const override { return pins_.releaseAt_; }
    void Fire(Nanoseconds now) override { pins_.Release(now); }

   private:
    ChipPins& pins_;
  };

  class Reader final : public LineReader {
   public:
    explicit Reader(ChipPins& pins) : pins_(pins) {}
    void Prime(bool high) override { pins_.high_ = high; }
    void OnLevel(bool high, Nanoseconds now) override { pins_.OnLevel(high, now); }
    Nanoseconds NextEvent() const override;
    void Fire(Nanoseconds now) override { pins_.OnTimeUp(now); }

   private:
    ChipPins& pins_;
  };

  void Start(Step step, Nanoseconds now, Nanoseconds low, Nanoseconds end);
  void Release(Nanoseconds now);
  void OnLevel(bool high, Nanoseconds now);
  void OnTimeUp(Nanoseconds now);
  void EndReset(Nanoseconds now);
  void Done(std::uint8_t found, Nanoseconds now);
  std::uint8_t ResetResult() const;

  StepListener& listener_;
  Driver driver_{*this};
  Reader reader_{*this};
  Step step_ = Step::kNone;
  bool high_ = true;                // the line as last seen
  Nanoseconds releaseAt_ = kNever;  // kNever: not pulling
  Nanoseconds sampleAt_ = kNever;
  Nanoseconds endAt_ = kNever;
  bool sampled_ = false;
  // A reset's watch: when the pulse ended, when the line first rose after
  // it, whether it fell again then (a presence pulse), and whether the watch
  // is over and only waits for the line to rise.
  Nanoseconds releasedAt_ = kNever;
  Nanoseconds roseAt_ = kNever;
  bool fellAgain_ = false;
  bool awaitingRise_ = false;
  Nanoseconds promptRise_ = 0;
};

}  // namespace sim
