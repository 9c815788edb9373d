// One frame at a time through the same transmitter, adapter, bus, devices and
// receiver as a simulated UART, at any bit time: what a program on the other
// end of a pseudo-terminal needs, where each byte comes with its own bit rate.
// Bus and device state, and virtual time, carry on from one frame to the next.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus.h"
#include "sim/frame.h"
#include "sim/receiver.h"
#include "sim/time.h"
#include "sim/transmitter.h"

namespace sim {

class SerialLine : private ReceiveSink {
 public:
  // An adapter powered as with DTR and RTS on, on an idle bus, 8N1.
  SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  Bus& bus() { return bus_; }
  Nanoseconds Now() const { return clock_.now; }

  // Sends byte as one frame of the given bit time, runs the line until nothing
  // more happens on it and returns every character the receiver took off it
  // since the last call: none with no adapter or a line held low, one for an
  // echo, two after an alarm. Between frames the line keeps the last bit time.
  // Throws std::invalid_argument for a bit time that is not positive.
  std::vector<ReceivedByte> Exchange(std::uint8_t byte, Nanoseconds bitTime);
  // Lets the line idle for a while (the gap between two bytes).
  void Idle(Nanoseconds duration);

 private:
  void OnReceived(const ReceivedByte& byte) override { received_.push_back(byte); }

  Clock clock_;
  LineSettings settings_;
  Transmitter transmitter_{settings_};
  Receiver receiver_{settings_};
  Bus bus_{clock_};
  std::vector<ReceivedByte> received_;
};

}  // namespace sim
