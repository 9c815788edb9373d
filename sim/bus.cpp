#include "sim/bus.h"

#include <algorithm>

namespace sim {

Bus::~Bus() = default;

MemoryDevice& Bus::AddDevice(const RomCode& rom) {
  AdvanceTo(clock_.now);
  auto& device = *devices_.emplace_back(std::make_unique<MemoryDevice>(rom));
  const bool txLow = adapterPresent_ && txPinLow_;
  device.Prime(ComputeLine(txLow, CountPulling()), clock_.now);
  schedule_.next = EarliestEvent();
  return device;
}

void Bus::SetShorted(bool shorted) {
  AdvanceTo(clock_.now);
  shorted_ = shorted;
  Refresh(clock_.now);
}

void Bus::SetAdapterPresent(bool present) {
  AdvanceTo(clock_.now);
  adapterPresent_ = present;
  Refresh(clock_.now);
}

void Bus::TraceTo(std::ostream& out) {
  AdvanceTo(clock_.now);
  trace_ = std::make_unique<VcdTrace>(out, clock_.now, Levels());
}

void Bus::TraceToFile(const std::string& path) {
  AdvanceTo(clock_.now);
  trace_ = std::make_unique<VcdTrace>(path, clock_.now, Levels());
}

void Bus::Connect(Transmitter& transmitter, Receiver& receiver) {
  transmitter_ = &transmitter;
  receiver_ = &receiver;
  txPinLow_ = transmitter.Low();
  line_ = ComputeLine(adapterPresent_ && txPinLow_, CountPulling());
  rx_ = adapterPresent_ ? line_ : true;
  receiver.Prime(rx_);
  decoder_.Prime(txPinLow_, line_);
  schedule_.next = EarliestEvent();
}

void Bus::SetPowered(bool powered, Nanoseconds now) {
  powered_ = powered;
  Refresh(now);
}

void Bus::Refresh(Nanoseconds now) {
  Propagate(now);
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

// Among events due at the same moment the transmitter's edges come first and
// the samples last, so that a sample taken at an edge sees the new level.
void Bus::FireNext() {
  const Nanoseconds now = schedule_.next;
  last_ = now;
  ++schedule_.eventsRun;
  if (transmitter_->NextEvent() == now) {
    transmitter_->Fire(now);
  } else if (auto it = std::find_if(devices_.begin(), devices_.end(),
                                    [now](const auto& d) { return d->NextEvent() == now; });
             it != devices_.end()) {
    (*it)->Fire(now);
  } else if (decoder_.NextEvent() == now) {
    decoder_.Fire(now);
  } else {
    receiver_->Fire(now);
  }
  Refresh(now);
}

bool Bus::ComputeLine(bool txLow, int pulling) const {
  const bool pulledUp = adapterPresent_ && powered_ && !shorted_;
  return pulledUp && !txLow && pulling == 0;
}

int Bus::CountPulling() const {
  return static_cast<int>(
      std::count_if(devices_.begin(), devices_.end(), [](const auto& d) { return d->Pulling(); }));
}

// A device's pull can change what the other devices see, and they may answer
// with pulls of their own at the same instant, so the drivers settle before the
// line's new level is noted. Each device sees the line without its own pull:
// it knows when it holds the line itself.
void Bus::Propagate(Nanoseconds now) {
  const bool txPinLow = transmitter_->Low();
  const bool txLow = adapterPresent_ && txPinLow;
  int pulling = CountPulling();
  for (bool settled = false; !settled;) {
    settled = true;
    for (auto& device : devices_) {
      const bool seen = ComputeLine(txLow, pulling - (device->Pulling() ? 1 : 0));
      if (seen != device->level_) {
        const bool wasPulling = device->Pulling();
        device->OnLevel(seen, now);
        settled = settled && wasPulling == device->Pulling();
      }
    }
    pulling = CountPulling();
  }
  const bool line = ComputeLine(txLow, pulling);
  NoteLevels(txPinLow, line, adapterPresent_ ? line : true, now);
}

void Bus::NoteLevels(bool txPinLow, bool line, bool rx, Nanoseconds now) {
  if (txPinLow != txPinLow_ || line != line_) {
    decoder_.OnLevels(txPinLow, line, now);
  }
  if (trace_) {
    if (txPinLow != txPinLow_) {
      trace_->Change(TraceSignal::kTx, !txPinLow, now);
    }
    if (line != line_) {
      trace_->Change(TraceSignal::kLine, line, now);
    }
    if (rx != rx_) {
      trace_->Change(TraceSignal::kRx, rx, now);
    }
  }
  txPinLow_ = txPinLow;
  line_ = line;
  if (rx != rx_) {
    rx_ = rx;
    receiver_->OnLevel(rx, now);
  }
}

Nanoseconds Bus::EarliestEvent() const {
  Nanoseconds earliest =
      std::min({transmitter_->NextEvent(), decoder_.NextEvent(), receiver_->NextEvent()});
  for (const auto& device : devices_) {
    earliest = std::min(earliest, device->NextEvent());
  }
  return earliest;
}

}  // namespace sim
