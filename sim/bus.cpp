/*
 * Runs the line as a loop of discrete events: the earliest one fires, the line is settled again,
 * changed levels go to the recorder and the reader, and the next event time is worked out afresh.
 * Faults, new devices and recordings first run the events already due, so that these still see the
 * old state. Connect must come before any of this, since the loop goes through the driver and
 * reader pointers.
 */
#include "sim/bus.h"

#include <algorithm>

namespace sim {

MemoryDevice& Bus::AddDevice(const RomCode& rom) {
  AdvanceTo(clock_.now);
  auto& device = *devices_.emplace_back(std::make_unique<MemoryDevice>(rom));
  // Primed, not told of an edge: a line already low starts the device's reset countdown but opens
  // no slot.
  device.Prime(line_.SeenByNewDevice(levels_.txPinLow, devices_), clock_.now);
  schedule_.next = EarliestEvent();
  return device;
}

void Bus::SetShorted(bool shorted) {
  AdvanceTo(clock_.now);
  line_.SetShorted(shorted);
  Refresh(clock_.now);
}

void Bus::SetAdapterPresent(bool present) {
  AdvanceTo(clock_.now);
  line_.SetAdapterPresent(present);
  Refresh(clock_.now);
}

void Bus::TraceTo(std::ostream& out) {
  AdvanceTo(clock_.now);
  recorder_.TraceTo(out, clock_.now, levels_);
}

void Bus::TraceToFile(const std::string& path) {
  AdvanceTo(clock_.now);
  recorder_.TraceToFile(path, clock_.now, levels_);
}

void Bus::RecordTransactions() {
  AdvanceTo(clock_.now);
  recorder_.RecordTransactions(levels_);
  schedule_.next = EarliestEvent();
}

void Bus::Connect(LineDriver& driver, LineReader& reader) {
  driver_ = &driver;
  reader_ = &reader;
  levels_ = line_.Settle(driver.Low(), devices_, clock_.now);
  reader.Prime(levels_.rx);
  schedule_.next = EarliestEvent();
}

void Bus::SetPowered(bool powered, Nanoseconds now) {
  line_.SetPowered(powered);
  Refresh(now);
}

void Bus::Refresh(Nanoseconds now) {
  NoteLevels(line_.Settle(driver_->Low(), devices_, now), now);
  // Sought only after the levels are noted, because an edge can move a deadline, even to this very
  // moment.
  schedule_.next = EarliestEvent();
}

void Bus::RunUntil(Nanoseconds t) {
  while (schedule_.next <= t) {
    FireNext();
  }
}

Nanoseconds Bus::RunUntilQuiet() {
  while (schedule_.next != kNever) {
    FireNext();
  }
  return last_;
}

// Among events due at the same moment the driver's edges come first and
// the samples last, so that a sample taken at an edge sees the new level.
void Bus::FireNext() {
  const Nanoseconds now = schedule_.next;
  last_ = now;
  ++schedule_.eventsRun;
  // One event per call. If a release and a sample both fall at 500, the release fires, the line
  // settles, next stays 500, and the following call takes the sample.
  if (driver_->NextEvent() == now) {
    driver_->Fire(now);
  } else if (auto it = std::find_if(devices_.begin(), devices_.end(),
                                    [now](const auto& d) { return d->NextEvent() == now; });
             it != devices_.end()) {
    (*it)->Fire(now);
  } else if (recorder_.NextEvent() == now) {
    recorder_.Fire(now);
  } else {
    reader_->Fire(now);
  }
  Refresh(now);
}

void Bus::NoteLevels(const LineLevels& levels, Nanoseconds now) {
  if (levels == levels_) {
    return;
  }
  recorder_.OnLevels(levels_, levels, now);
  const bool rxChanged = levels.rx != levels_.rx;
  // Stored after the recorder has compared old with new.
  levels_ = levels;
  if (rxChanged) {
    reader_->OnLevel(levels.rx, now);
  }
}

Nanoseconds Bus::EarliestEvent() const {
  Nanoseconds earliest =
      std::min({driver_->NextEvent(), recorder_.NextEvent(), reader_->NextEvent()});
  for (const auto& device : devices_) {
    earliest = std::min(earliest, device->NextEvent());
  }
  return earliest;
}

}  // namespace sim
