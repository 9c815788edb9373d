/*
 * Works out all level-change times of a byte when its frame starts. Fire then uses up one entry a
 * call, with next_ holding the time the following call is due. The last entry ends the frame and
 * starts the byte held meanwhile, if there is one.
 */
#include "sim/transmitter.h"

namespace sim {

void Transmitter::Write(std::uint8_t byte, Nanoseconds now) {
  if (shifting_) {
    holding_ = byte;
    return;
  }
  StartFrame(byte, now);
}

void Transmitter::StartFrame(std::uint8_t byte, Nanoseconds now) {
  const BitTiming timing = settings_.timing;
  shifting_ = true;
  frameLow_ = true;  // the start bit
  changeCount_ = 0;
  nextChange_ = 0;

  bool level = false;
  auto emit = [&](int bitIndex, bool bitLevel) {
    if (bitLevel != level) {
      // Equal neighbouring bits add no entry: 0x0F changes at bits 1, 5 and 9 only.
      changes_[changeCount_++] = now + timing.HalfBits(2 * bitIndex);
      level = bitLevel;
    }
  };
  for (int i = 0; i < kDataBits; ++i) {
    emit(1 + i, ((byte >> i) & 1) != 0);
  }
  emit(1 + kDataBits, true);  // the stop bit
  changes_[changeCount_++] = now + timing.HalfBits(2 * kFrameBits);
  ScheduleNext();
}

void Transmitter::ScheduleNext() {
  next_ = nextChange_ < changeCount_ ? changes_[nextChange_] : kNever;
}

void Transmitter::Fire(Nanoseconds now) {
  ++nextChange_;
  if (nextChange_ < changeCount_) {
    frameLow_ = !frameLow_;
    ScheduleNext();
    return;
  }
  shifting_ = false;
  next_ = kNever;
  if (holding_) {
    const std::uint8_t byte = *holding_;
    holding_.reset();
    StartFrame(byte, now);
  }
}

}  // namespace sim
