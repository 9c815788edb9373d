/*
 * Hands each level change of the bus to a transaction decoder and a VCD trace, which exist only
 * once asked for. The decoder follows the TX pin and the line, the trace RX as well. Until the
 * decoder exists, NextEvent gives kNever, which keeps Fire from being called without one.
 */
#include "sim/bus_recorder.h"

#include <stdexcept>

namespace sim {

namespace {

TraceLevels Traced(const LineLevels& levels) {
  // The trace shows TX as a level, high when the pin is not low, hence the inversion.
  return TraceLevels{!levels.txPinLow, levels.line, levels.rx};
}

}  // namespace

BusRecorder::~BusRecorder() = default;

void BusRecorder::RecordTransactions(const LineLevels& levels) {
  if (decoder_) {
    // The running decoder is kept and only emptied; levels is needed just to prime a new one.
    decoder_->Clear();
    return;
  }
  decoder_.emplace();
  decoder_->Prime(levels.txPinLow, levels.line);
}

const std::vector<Transaction>& BusRecorder::Transactions() const {
  if (!decoder_) {
    throw std::logic_error("the bus records transactions only once asked to");
  }
  return decoder_->Transactions();
}

void BusRecorder::TraceTo(std::ostream& out, Nanoseconds now, const LineLevels& levels) {
  trace_ = std::make_unique<VcdTrace>(out, now, Traced(levels));
}

void BusRecorder::TraceToFile(const std::string& path, Nanoseconds now, const LineLevels& levels) {
  trace_ = std::make_unique<VcdTrace>(path, now, Traced(levels));
}

void BusRecorder::OnLevels(const LineLevels& before, const LineLevels& after, Nanoseconds now) {
  // A change of RX alone tells the decoder nothing and is not passed on.
  if (decoder_ && (after.txPinLow != before.txPinLow || after.line != before.line)) {
    decoder_->OnLevels(after.txPinLow, after.line, now);
  }
  if (!trace_) {
    return;
  }
  if (after.txPinLow != before.txPinLow) {
    trace_->Change(TraceSignal::kTx, !after.txPinLow, now);
  }
  if (after.line != before.line) {
    trace_->Change(TraceSignal::kLine, after.line, now);
  }
  if (after.rx != before.rx) {
    trace_->Change(TraceSignal::kRx, after.rx, now);
  }
}

}  // namespace sim
