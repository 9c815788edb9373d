// A serial line to an active adapter's chip, and the bus and devices behind
// it: what a program on the other end of a pseudo-terminal needs, where each
// byte comes with the bit rate its terminal is set to. The host's frames
// follow one another on the line at that rate, so that bytes written
// together reach the chip as fast as the line carries them, as on a real
// line. Bus and device state, and virtual time, carry on from one call to
// the next.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/active_adapter.h"
#include "sim/bus.h"
#include "sim/time.h"

namespace sim {

class ActiveLine {
 public:
  // A chip powered up, on an idle bus.
  ActiveLine();
  ActiveLine(const ActiveLine&) = delete;
  ActiveLine& operator=(const ActiveLine&) = delete;

  Bus& bus() { return bus_; }
  Nanoseconds Now() const { return clock_.now; }

  // Staged fault: no chip (unplugged, unpowered): nothing reaches the bus
  // and nothing comes back.
  void SetChipPresent(bool present) { chipPresent_ = present; }
  // Power-up of the chip, or a master reset by a break.
  void PowerUp();

  // Sends byte as a frame of the given bit time, right after the host's
  // previous frame, and runs the bus until the chip has it. Throws
  // std::invalid_argument for a bit time that is not positive.
  void Send(std::uint8_t byte, Nanoseconds bitTime);
  // Runs the bus until the chip has done all it can with what it has, and
  // returns the replies made since the last call, in order.
  std::vector<ChipReply> Settle();
  // Lets the line idle for a while (the gap between two writes).
  void Idle(Nanoseconds duration);

 private:
  Clock clock_;
  Bus bus_{clock_};
  ActiveAdapter chip_;
  bool chipPresent_ = true;
};

}  // namespace sim
