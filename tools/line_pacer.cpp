/*
 * Works out when frames, model time and converter deliveries fall, purely by arithmetic on the
 * times passed in.
 */
#include "tools/line_pacer.h"

#include <algorithm>

namespace owsim {

LinePacer::Frame LinePacer::Place(Nanoseconds arrival, Nanoseconds duration) {
  // With an allowance of 100, arrivals at 1000 and 1200 lasting 500 run from 900 to 1400, then
  // 1400 to 1900.
  const Nanoseconds start = std::max(lineFree_, arrival - allowance_);
  lineFree_ = start + duration;
  return Frame{start, lineFree_};
}

Nanoseconds ModelClock::IdleBefore(Nanoseconds real, Nanoseconds model) const {
  if (!anchored_) {
    return 0;
  }
  return std::max<Nanoseconds>(0, modelAnchor_ + (real - realAnchor_) - model);
}

void ModelClock::Anchor(Nanoseconds real, Nanoseconds model) {
  anchored_ = true;
  realAnchor_ = real;
  modelAnchor_ = model;
}

Nanoseconds LatencyTimerExpiry(Nanoseconds ready, Nanoseconds period) {
  if (period <= 0) {
    return ready;
  }
  // With period 16, ready 35 is 3 past a multiple and moves to 48.
  const Nanoseconds late = ready % period;
  return late == 0 ? ready : ready + (period - late);
}

}  // namespace owsim
