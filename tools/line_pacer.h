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

// A converter hands what it has received to the host only when its latency
// timer expires, every `period` (at every multiple of it); a period of 0 hands
// everything on at once. When an echo ready at `ready` reaches the host.
Nanoseconds LatencyTimerExpiry(Nanoseconds ready, Nanoseconds period);

}  // namespace owsim
