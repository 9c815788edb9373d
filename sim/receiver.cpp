/*
 * Samples a frame lazily: an edge first gives the old level to the sample points already passed,
 * and Fire takes the rest at the stop bit's centre and delivers the byte.
 */
#include "sim/receiver.h"

#include <algorithm>

namespace sim {

void Receiver::OnLevel(bool high, Nanoseconds now) {
  if (inFrame_) {
    // Must run before level_ changes. If it drops a glitch, this same falling edge can begin a new
    // frame below.
    SampleUntil(now);
  }
  level_ = high;
  if (!high && !inFrame_) {
    StartFrame(now);
  }
}

void Receiver::StartFrame(Nanoseconds now) {
  // A copy, so that new settings leave a running frame alone.
  timing_ = settings_.timing;
  frameStart_ = now;
  sampled_ = 0;
  stopCentre_ = SamplePoint(kSamples - 1);
  inFrame_ = true;
}

void Receiver::SampleUntil(Nanoseconds until) {
  while (sampled_ < kSamples && SamplePoint(sampled_) < until) {
    samples_[static_cast<std::size_t>(sampled_++)] = level_;
  }
  if (sampled_ > 0 && samples_[0]) {
    inFrame_ = false;  // a glitch shorter than half a bit, not a start bit
  }
}

void Receiver::Fire(Nanoseconds now) {
  // The limit is exclusive; the extra nanosecond includes the stop sample.
  SampleUntil(now + 1);
  if (!inFrame_) {
    return;
  }
  inFrame_ = false;
  if (sink_ != nullptr) {
    sink_->OnReceived(Decode());
  }
}

ReceivedByte Receiver::Decode() const {
  ReceivedByte byte;
  for (int i = 0; i < kDataBits; ++i) {
    if (samples_[static_cast<std::size_t>(i) + 1]) {
      byte.data = static_cast<std::uint8_t>(byte.data | (1u << i));
    }
  }
  byte.framingError = !samples_.back();
  byte.breakSeen = std::none_of(samples_.begin(), samples_.end(), [](bool high) { return high; });
  return byte;
}

}  // namespace sim
