/*
 * Turns a reset, a slot or a pulse into deadlines for releasing the line, sampling it and ending
 * the step. The bus fires the release through the driver, the other two through the reader. Each
 * new step overwrites the deadlines of the one before.
 */
#include "sim/chip_pins.h"

#include <algorithm>

namespace sim {

Nanoseconds ChipPins::Reader::NextEvent() const {
  return std::min(pins_.sampleAt_, pins_.endAt_);
}

void ChipPins::Reset(const ResetTiming& timing, Nanoseconds now) {
  releasedAt_ = kNever;
  roseAt_ = kNever;
  fellAgain_ = false;
  awaitingRise_ = false;
  promptRise_ = timing.promptRise;
  Start(Step::kReset, now, timing.low, now + timing.low + timing.watch);
}

void ChipPins::Slot(bool writeOne, const SlotTiming& timing, Nanoseconds now) {
  Start(Step::kSlot, now, writeOne ? timing.oneLow : timing.zeroLow,
        now + (writeOne ? timing.oneLength : timing.zeroLength));
  // Set after Start, which clears it.
  sampleAt_ = now + timing.sample;
}

void ChipPins::Pulse(Nanoseconds duration, Nanoseconds now) {
  Start(Step::kPulse, now, 0, duration == kNever ? kNever : now + duration);
}

void ChipPins::Abort() {
  step_ = Step::kNone;
  releaseAt_ = kNever;
  sampleAt_ = kNever;
  endAt_ = kNever;
  awaitingRise_ = false;
}

void ChipPins::Start(Step step, Nanoseconds now, Nanoseconds low, Nanoseconds end) {
  step_ = step;
  // A low time of 0 never pulls the line, as in a pulse step.
  releaseAt_ = low > 0 ? now + low : kNever;
  sampleAt_ = kNever;
  endAt_ = end;
}

void ChipPins::Release(Nanoseconds now) {
  releaseAt_ = kNever;
  if (step_ == Step::kReset) {
    releasedAt_ = now;
  }
}

void ChipPins::OnLevel(bool high, Nanoseconds now) {
  high_ = high;
  // While the chip itself still pulls, edges say nothing about the devices.
  if (step_ != Step::kReset || releasedAt_ == kNever) {
    return;
  }
  if (high && roseAt_ == kNever) {
    roseAt_ = now;
  } else if (!high && roseAt_ != kNever) {
    fellAgain_ = true;
  }
  if (high && awaitingRise_) {
    endAt_ = now;  // ends as an event of its own, after the bus has settled
  }
}

void ChipPins::OnTimeUp(Nanoseconds now) {
  // When sample and end fall together, the sample goes first and the end stays due for the next
  // call.
  if (sampleAt_ <= now) {
    sampleAt_ = kNever;
    sampled_ = high_;
    return;
  }
  endAt_ = kNever;
  switch (step_) {
    case Step::kReset:
      EndReset(now);
      return;
    case Step::kSlot:
      Done(sampled_ ? 1 : 0, now);
      return;
    case Step::kPulse:
      Done(0, now);
      return;
    case Step::kNone:
      return;
  }
}

// A line that some device still holds low when the watch is over (the
// presence pulse after an alarm) is waited for: a slot started on it would
// carry nothing.
void ChipPins::EndReset(Nanoseconds now) {
  // A line that never rose is not waited for, since it may stay low for good. Otherwise no end is
  // due until OnLevel sees the rise.
  if (!high_ && roseAt_ != kNever && !awaitingRise_) {
    awaitingRise_ = true;
    return;
  }
  Done(ResetResult(), now);
}

std::uint8_t ChipPins::ResetResult() const {
  if (roseAt_ == kNever) {
    return kResetShorted;
  }
  // With promptRise 10 and release at 500, a rise at 503 is prompt and one at 600 an alarm,
  // whether or not the line fell again.
  if (roseAt_ - releasedAt_ > promptRise_) {
    return kResetAlarm;
  }
  return fellAgain_ ? kResetPresence : kResetNoPresence;
}

void ChipPins::Done(std::uint8_t found, Nanoseconds now) {
  // Cleared before the call, so that a step the listener starts there is not wiped.
  step_ = Step::kNone;
  awaitingRise_ = false;
  listener_.OnStepDone(found, now);
}

}  // namespace sim
