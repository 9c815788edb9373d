// The two ends of the bus line that an adapter joins to it: what pulls the
// line low from the adapter's side (a UART's TX pin through a passive
// adapter, or an active adapter's chip), and what reads the line back. The
// bus moves both from one event to the next: a driver's events come before
// the devices' at the same moment, a reader's after them, so that a sample
// taken at an edge sees the new level.
#pragma once

#include "sim/time.h"

namespace sim {

class LineDriver {
 public:
  virtual bool Low() const = 0;
  virtual Nanoseconds NextEvent() const = 0;
  virtual void Fire(Nanoseconds now) = 0;

 protected:
  ~LineDriver() = default;
};

class LineReader {
 public:
  // The level the line has before the reader first watches it; not an edge.
  virtual void Prime(bool high) = 0;
  virtual void OnLevel(bool high, Nanoseconds now) = 0;
  virtual Nanoseconds NextEvent() const = 0;
  virtual void Fire(Nanoseconds now) = 0;

 protected:
  ~LineReader() = default;
};

}  // namespace sim
