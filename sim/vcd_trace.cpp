/*
 * Writes signal levels as VCD text. Either constructor writes the header and the starting levels,
 * after which Change appends one value line a call. Times must not go backwards between calls,
 * since they are written as given and the format expects them to rise.
 */
#include "sim/vcd_trace.h"

#include <ostream>
#include <stdexcept>

namespace sim {

namespace {

struct SignalName {
  char code;
  const char* name;
};

// Indexed by TraceSignal, so the order must stay that of the enum: tx, line, rx.
constexpr std::array<SignalName, 3> kSignals{{{'t', "tx"}, {'l', "line"}, {'r', "rx"}}};

char Code(TraceSignal signal) {
  return kSignals[static_cast<std::size_t>(signal)].code;
}

}  // namespace

VcdTrace::VcdTrace(std::ostream& out, Nanoseconds now, const TraceLevels& levels) : out_(out) {
  WriteHeader(now, levels);
}

VcdTrace::VcdTrace(const std::string& path, Nanoseconds now, const TraceLevels& levels)
    : file_(path), out_(file_) {
  if (!file_) {
    throw std::runtime_error("cannot create the trace file " + path);
  }
  WriteHeader(now, levels);
}

VcdTrace::~VcdTrace() {
  out_.flush();
}

void VcdTrace::WriteHeader(Nanoseconds now, const TraceLevels& levels) {
  out_ << "$version owmem simulated bus $end\n"
       << "$timescale 1ns $end\n"
       << "$scope module bus $end\n";
  for (const SignalName& signal : kSignals) {
    out_ << "$var wire 1 " << signal.code << ' ' << signal.name << " $end\n";
  }
  out_ << "$upscope $end\n"
       << "$enddefinitions $end\n"
       << '#' << now << '\n'
       << "$dumpvars\n"
       << (levels.tx ? '1' : '0') << Code(TraceSignal::kTx) << '\n'
       << (levels.line ? '1' : '0') << Code(TraceSignal::kLine) << '\n'
       << (levels.rx ? '1' : '0') << Code(TraceSignal::kRx) << '\n'
       << "$end\n";
  stamped_ = now;
}

void VcdTrace::Change(TraceSignal signal, bool high, Nanoseconds now) {
  // Changes at the same instant share one time stamp, including those at the header's own time.
  if (now != stamped_) {
    out_ << '#' << now << '\n';
    stamped_ = now;
  }
  out_ << (high ? '1' : '0') << Code(signal) << '\n';
}

}  // namespace sim
