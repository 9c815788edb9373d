// The real-time schedule of the line when owsim paces its echoes.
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
  explicit LinePacer(Nanoseconds allowance) : allowance_(allowance) {}

  // When the echo of a frame that arrived at `arrival` and lasts `duration` is due.
  Nanoseconds EchoDue(Nanoseconds arrival, Nanoseconds duration);

 private:
  Nanoseconds allowance_;
  Nanoseconds lineFree_ = std::numeric_limits<Nanoseconds>::min();
};

}  // namespace owsim
