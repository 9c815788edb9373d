/*
 * Computes frame times and timer expiries; Place carries lineFree_ from call to call, so frames
 * must be placed in line order.
 */
#include "tools/line_pacer.h"

#include <algorithm>

namespace owsim {

LinePacer::Frame LinePacer::Place(Nanoseconds arrival, Nanoseconds duration) {
  const Nanoseconds start = std::max(lineFree_, arrival - allowance_);
  lineFree_ = start + duration;
  return Frame{start, lineFree_};
}

Nanoseconds LatencyTimerExpiry(Nanoseconds ready, Nanoseconds period) {
  if (period <= 0) {
    return ready;
  }
  // With period 10, ready 23 is 3 late and gives 30; ready 20 stays 20.
  const Nanoseconds late = ready % period;
  return late == 0 ? ready : ready + (period - late);
}

}  // namespace owsim
