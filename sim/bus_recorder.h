// What the bus records of its line for whoever asks: the transactions a logic
// analyser would decode, and a VCD trace of every level change. Neither is
// kept unless asked for, so that a bus can run for days: decoded transactions
// only pile up.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/open_drain_line.h"
#include "sim/time.h"
#include "sim/transaction.h"
#include "sim/vcd_trace.h"

namespace sim {

class BusRecorder {
 public:
  BusRecorder() = default;
  BusRecorder(const BusRecorder&) = delete;
  BusRecorder& operator=(const BusRecorder&) = delete;
  ~BusRecorder();

  // From now on, with the line at levels; drops what was recorded so far.
  void RecordTransactions(const LineLevels& levels);
  // Throws std::logic_error when nobody asked for them.
  const std::vector<Transaction>& Transactions() const;

  void TraceTo(std::ostream& out, Nanoseconds now, const LineLevels& levels);
  void TraceToFile(const std::string& path, Nanoseconds now, const LineLevels& levels);
  void StopTrace() { trace_.reset(); }

  void OnLevels(const LineLevels& before, const LineLevels& after, Nanoseconds now);
  // The decoder's sample points are events of the bus.
  Nanoseconds NextEvent() const { return decoder_ ? decoder_->NextEvent() : kNever; }
  void Fire(Nanoseconds now) { decoder_->Fire(now); }

 private:
  std::optional<TransactionDecoder> decoder_;
  std::unique_ptr<VcdTrace> trace_;
};

}  // namespace sim
