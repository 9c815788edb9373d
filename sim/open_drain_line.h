// The bus line as the passive adapter makes it: open drain, pulled up through
// the adapter while DTR and RTS power it, pulled low by the UART's TX pin
// (through the adapter) or by any device; the UART's RX reads the line
// through the adapter. Staged faults: the line shorted to ground, and the
// adapter left out, so that neither does TX reach the line nor does the line
// reach RX.
#pragma once

#include <memory>
#include <vector>

#include "sim/memory_device.h"
#include "sim/time.h"

namespace sim {

struct LineLevels {
  bool txPinLow = false;  // the UART's TX pin, adapter or not
  bool line = false;      // high: released
  bool rx = false;        // what the UART's receiver sees

  bool operator==(const LineLevels&) const = default;
};

class OpenDrainLine {
 public:
  void SetPowered(bool powered) { powered_ = powered; }
  void SetShorted(bool shorted) { shorted_ = shorted; }
  void SetAdapterPresent(bool present) { adapterPresent_ = present; }

  // The levels with the TX pin as given once the devices have reacted: each
  // device sees the line without its own pull (it knows when it holds the
  // line itself), and a device's pull can change what the others see, and
  // they may answer with pulls of their own at the same instant.
  LineLevels Settle(bool txPinLow, std::vector<std::unique_ptr<MemoryDevice>>& devices,
                    Nanoseconds now) const;
  // The line's level as a device just added sees it.
  bool SeenByNewDevice(bool txPinLow,
                       const std::vector<std::unique_ptr<MemoryDevice>>& devices) const;

 private:
  static int CountPulling(const std::vector<std::unique_ptr<MemoryDevice>>& devices);
  bool LineHigh(bool txPinLow, int pulling) const;

  bool powered_ = false;
  bool shorted_ = false;
  bool adapterPresent_ = true;
};

}  // namespace sim
