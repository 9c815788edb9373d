// The receive half of an 8250. A falling edge while idle begins a frame; the
// receiver takes the line's level at the centre of every bit of it and hands the
// character over at the centre of the stop bit. A start bit that is high again
// at its centre was a glitch and is dropped. A low stop bit is a framing error,
// a frame that is low throughout a break; since only a falling edge begins a
// frame, after either the line must rise before the next one.
#pragma once

#include <array>

#include "sim/frame.h"
#include "sim/line_ends.h"
#include "sim/time.h"

namespace sim {

class ReceiveSink {
 public:
  virtual void OnReceived(const ReceivedByte& byte) = 0;

 protected:
  ~ReceiveSink() = default;
};

class Receiver final : public LineReader {
 public:
  explicit Receiver(const LineSettings& settings) : settings_(settings) {}

  void SetSink(ReceiveSink* sink) { sink_ = sink; }
  void Prime(bool high) override { level_ = high; }
  void OnLevel(bool high, Nanoseconds now) override;

  Nanoseconds NextEvent() const override { return inFrame_ ? stopCentre_ : kNever; }
  void Fire(Nanoseconds now) override;

 private:
  // One sample a bit: start, data and stop.
  static constexpr int kSamples = kFrameBits;

  void StartFrame(Nanoseconds now);
  // Gives every sample point before `until` the level the line has had since
  // the last edge; drops a frame whose start bit turned out high.
  void SampleUntil(Nanoseconds until);
  Nanoseconds SamplePoint(int index) const { return frameStart_ + timing_.HalfBits(2 * index + 1); }
  ReceivedByte Decode() const;

  const LineSettings& settings_;
  ReceiveSink* sink_ = nullptr;
  bool level_ = true;
  bool inFrame_ = false;
  Nanoseconds frameStart_ = 0;
  Nanoseconds stopCentre_ = kNever;
  BitTiming timing_;
  int sampled_ = 0;
  std::array<bool, kSamples> samples_{};
};

}  // namespace sim
