// The 1-Wire bus of one serial port: what the adapter joins to it (a UART's
// transmitter and receiver through a passive adapter, or an active adapter's
// chip), the open-drain line (open_drain_line.h) and the devices on it, and
// what is recorded of it (bus_recorder.h). It is also the scheduler of
// everything on the line: it moves the driver, the devices, the reader and
// the decoder from one event to the next, so that the cost of a frame follows
// its edges, not its duration.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus_recorder.h"
#include "sim/line_ends.h"
#include "sim/memory_device.h"
#include "sim/open_drain_line.h"
#include "sim/time.h"
#include "sim/transaction.h"

namespace sim {

class Bus {
 public:
  // Where the bus stands in its run of events: the time of the next one
  // (kNever when the line is quiet) and how many have run so far. A poller that
  // keeps a copy knows at a glance whether anything can have changed.
  struct Schedule {
    Nanoseconds next = kNever;
    std::uint64_t eventsRun = 0;
  };

  explicit Bus(const Clock& clock) : clock_(clock) {}
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // A device on the bus from now on; the reference stays valid as long as the bus.
  MemoryDevice& AddDevice(const RomCode& rom);
  std::size_t DeviceCount() const { return devices_.size(); }
  MemoryDevice& Device(std::size_t index) { return *devices_.at(index); }

  // Staged faults: the line tied to ground; the adapter left out.
  void SetShorted(bool shorted);
  void SetAdapterPresent(bool present);

  // Every level change of TX, the line and RX from now on, as a VCD.
  void TraceTo(std::ostream& out);
  void TraceToFile(const std::string& path);
  void StopTrace() { recorder_.StopTrace(); }

  // The transactions on the line from now on (dropping any recorded so far),
  // decoded up to the last moment the bus was brought up to date (every UART
  // register access does that). Transactions() throws std::logic_error
  // unless RecordTransactions() came first.
  void RecordTransactions();
  const std::vector<Transaction>& Transactions() const { return recorder_.Transactions(); }

  bool LineHigh() const { return levels_.line; }

  // What the adapter joins to the bus: a UART's (or a serial line's) TX and
  // RX, or an active adapter's chip.
  void Connect(LineDriver& driver, LineReader& reader);
  // The adapter's supply, taken from DTR and RTS.
  void SetPowered(bool powered, Nanoseconds now);
  // Runs every event up to and including time t.
  void AdvanceTo(Nanoseconds t) {
    if (t >= schedule_.next) {
      RunUntil(t);
    }
  }
  const Schedule& schedule() const { return schedule_; }
  // Runs until nothing is left to happen; returns the time of the last event.
  Nanoseconds RunUntilQuiet();
  // Takes note of a change made from outside (a THR write, a break, a fault).
  void Refresh(Nanoseconds now);

 private:
  void RunUntil(Nanoseconds t);
  void FireNext();
  void NoteLevels(const LineLevels& levels, Nanoseconds now);
  Nanoseconds EarliestEvent() const;

  const Clock& clock_;
  LineDriver* driver_ = nullptr;
  LineReader* reader_ = nullptr;
  std::vector<std::unique_ptr<MemoryDevice>> devices_;
  OpenDrainLine line_;
  BusRecorder recorder_;
  LineLevels levels_;  // as last settled
  Schedule schedule_;
  Nanoseconds last_ = 0;  // the time of the last event run
};

}  // namespace sim
