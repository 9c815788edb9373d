// The real-time schedule of owsim's echoes: the frames on a line that runs at
// the real bit rate, and a USB-serial converter's latency timer.
#pragma once

#include <cstdint>
#include <limits>

namespace owsim {

using Nanoseconds = std::int64_t;

// Each frame holds the line for its duration and its echo is due when it
// ends; a frame starts when its byte arrives, but never before the previous
// frame has ended. The byte is taken to have set out up to `allowance` before
// it arrived: the pseudo-terminal's own delay, which a real line does not
// have, then does not lengthen every frame. An idle line banks no time.
class LinePacer {
 public:
  struct Frame {
    Nanoseconds start;
    Nanoseconds end;
  };

  explicit LinePacer(Nanoseconds allowance) : allowance_(allowance) {}

  // Where on the line a frame goes that arrived at `arrival` and lasts `duration`.
  Frame Place(Nanoseconds arrival, Nanoseconds duration);

 private:
  Nanoseconds allowance_;
  Nanoseconds lineFree_ = std::numeric_limits<Nanoseconds>::min();
};

// The model's virtual time against the real time of the monotonic clock.
// It moves on by the real time that passes, so that a trace shows the gaps
// a program left, but never back: a model with work still under way stands
// later than the real time that its anchor gives.
class ModelClock {
 public:
  // How long a model that stands at `model` is to idle to stand at `real`
  // (nothing before the first anchor).
  Nanoseconds IdleBefore(Nanoseconds real, Nanoseconds model) const;
  // From now on the model's time `model` counts as the real time `real`.
  void Anchor(Nanoseconds real, Nanoseconds model);
  bool Anchored() const { return anchored_; }
  // The real time of the model's time `model`.
  Nanoseconds RealTime(Nanoseconds model) const { return realAnchor_ + (model - modelAnchor_); }

 private:
  bool anchored_ = false;
  Nanoseconds realAnchor_ = 0;
  Nanoseconds modelAnchor_ = 0;
};

// A converter hands what it has received to the host only when its latency
// timer expires, every `period` (at every multiple of it); a period of 0 hands
// everything on at once. When an echo ready at `ready` reaches the host.
Nanoseconds LatencyTimerExpiry(Nanoseconds ready, Nanoseconds period);

}  // namespace owsim
