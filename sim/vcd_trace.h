// A Value Change Dump of the bus: the UART's TX pin, the bus line and the
// UART's RX input, one value change per line, in virtual nanoseconds.
#pragma once

#include <array>
#include <fstream>
#include <iosfwd>
#include <string>

#include "sim/time.h"

namespace sim {

enum class TraceSignal : std::uint8_t { kTx, kLine, kRx };

struct TraceLevels {
  bool tx = true;
  bool line = true;
  bool rx = true;
};

class VcdTrace {
 public:
  // Writes the header and the levels at now to out, which must outlive the trace.
  VcdTrace(std::ostream& out, Nanoseconds now, const TraceLevels& levels);
  // The same into a file of its own; throws std::runtime_error when it cannot be created.
  VcdTrace(const std::string& path, Nanoseconds now, const TraceLevels& levels);
  VcdTrace(const VcdTrace&) = delete;
  VcdTrace& operator=(const VcdTrace&) = delete;
  ~VcdTrace();

  void Change(TraceSignal signal, bool high, Nanoseconds now);

 private:
  void WriteHeader(Nanoseconds now, const TraceLevels& levels);

  std::ofstream file_;
  std::ostream& out_;
  Nanoseconds stamped_ = -1;
};

}  // namespace sim
