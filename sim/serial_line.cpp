/*
 * Drives one frame at a time over a private bus, whose time moves only through Exchange and Idle.
 */
#include "sim/serial_line.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sim {

SerialLine::SerialLine() {
  settings_.timing = BitTiming::FromDivisor(1);
  receiver_.SetSink(this);
  bus_.Connect(transmitter_, receiver_);
  bus_.SetPowered(true, clock_.now);
}

std::vector<ReceivedByte> SerialLine::Exchange(std::uint8_t byte, Nanoseconds bitTime) {
  if (bitTime <= 0) {
    throw std::invalid_argument("a bit takes some time");
  }
  // Time already passed is run before the new bit time applies.
  bus_.AdvanceTo(clock_.now);
  settings_.timing = BitTiming::FromNanoseconds(bitTime);
  transmitter_.Write(byte, clock_.now);
  bus_.Refresh(clock_.now);
  // The clock never steps back, even if the bus went quiet earlier.
  clock_.now = std::max(clock_.now, bus_.RunUntilQuiet());
  return std::exchange(received_, {});
}

void SerialLine::Idle(Nanoseconds duration) {
  clock_.now += duration;
  bus_.AdvanceTo(clock_.now);
}

}  // namespace sim
