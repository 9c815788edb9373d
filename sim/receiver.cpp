#include "sim/receiver.h"

#include <algorithm>

namespace sim {

void Receiver::OnLevel(bool high, Nanoseconds now) {
  if (inFrame_) {
    SampleUntil(now);
  }
  level_ = high;
  if (!high && !inFrame_) {
    StartFrame(now);
  }
}

void Receiver::StartFrame(Nanoseconds now) {
  format_ = settings_.format;
  timing_ = settings_.timing;
  frameStart_ = now;
  sampleCount_ = format_.BitsBeforeStop() + 1;
  sampled_ = 0;
  stopCentre_ = SamplePoint(sampleCount_ - 1);
  inFrame_ = true;
}

void Receiver::SampleUntil(Nanoseconds until) {
  while (sampled_ < sampleCount_ && SamplePoint(sampled_) < until) {
    samples_[static_cast<std::size_t>(sampled_++)] = level_;
  }
  if (sampled_ > 0 && samples_[0]) {
    inFrame_ = false;  // a glitch shorter than half a bit, not a start bit
  }
}

void Receiver::Fire(Nanoseconds now) {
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
  for (int i = 0; i < format_.dataBits; ++i) {
    if (samples_[static_cast<std::size_t>(i) + 1]) {
      byte.data = static_cast<std::uint8_t>(byte.data | (1u << i));
    }
  }
  const auto* const end = samples_.begin() + sampleCount_;
  byte.framingError = !*(end - 1);
  byte.breakSeen = std::none_of(samples_.begin(), end, [](bool high) { return high; });
  if (format_.ParityBits() != 0) {
    const bool parity = samples_[static_cast<std::size_t>(format_.dataBits) + 1];
    byte.parityError = parity != format_.ParityLevel(byte.data);
  }
  return byte;
}

}  // namespace sim
