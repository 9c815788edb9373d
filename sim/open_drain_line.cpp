/*
 * Finds a line state that adapter, TX pin and devices agree on. The line is high only when the
 * adapter pulls it up and nothing pulls it down. Settle shows each device the line without its own
 * pull and repeats until no pull changes.
 */
#include "sim/open_drain_line.h"

#include <algorithm>

namespace sim {

int OpenDrainLine::CountPulling(const std::vector<std::unique_ptr<MemoryDevice>>& devices) {
  return static_cast<int>(
      std::count_if(devices.begin(), devices.end(), [](const auto& d) { return d->Pulling(); }));
}

bool OpenDrainLine::LineHigh(bool txPinLow, int pulling) const {
  const bool pulledUp = adapterPresent_ && powered_ && !shorted_;
  const bool txLow = adapterPresent_ && txPinLow;
  return pulledUp && !txLow && pulling == 0;
}

bool OpenDrainLine::SeenByNewDevice(
    bool txPinLow, const std::vector<std::unique_ptr<MemoryDevice>>& devices) const {
  return LineHigh(txPinLow, CountPulling(devices));
}

LineLevels OpenDrainLine::Settle(bool txPinLow, std::vector<std::unique_ptr<MemoryDevice>>& devices,
                                 Nanoseconds now) const {
  int pulling = CountPulling(devices);
  // The pull count stays fixed during a pass, so a device that changes its pull makes another pass
  // necessary for the others to see it.
  for (bool settled = false; !settled;) {
    settled = true;
    for (auto& device : devices) {
      const bool seen = LineHigh(txPinLow, pulling - (device->Pulling() ? 1 : 0));
      if (seen != device->level_) {
        const bool wasPulling = device->Pulling();
        device->OnLevel(seen, now);
        settled = settled && wasPulling == device->Pulling();
      }
    }
    pulling = CountPulling(devices);
  }
  const bool line = LineHigh(txPinLow, pulling);
  // Without the adapter nothing pulls the line up, yet RX still reads high.
  return LineLevels{txPinLow, line, adapterPresent_ ? line : true};
}

}  // namespace sim
