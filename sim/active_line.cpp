/*
 * Sending and idling move the clock first and run the bus up to it; settling runs the bus dry and
 * pulls the clock after it.
 */
#include "sim/active_line.h"

#include <algorithm>
#include <stdexcept>

#include "sim/frame.h"

namespace sim {

ActiveLine::ActiveLine() {
  bus_.Connect(chip_.pins().driver(), chip_.pins().reader());
  // Powering refreshes the bus through the driver pointer that Connect sets.
  bus_.SetPowered(true, clock_.now);
}

void ActiveLine::PowerUp() {
  bus_.AdvanceTo(clock_.now);
  chip_.MasterReset();
  bus_.Refresh(clock_.now);
}

void ActiveLine::Send(std::uint8_t byte, Nanoseconds bitTime) {
  if (bitTime <= 0) {
    throw std::invalid_argument("a bit takes some time");
  }
  // The frame starts now: the host's previous one has ended by then.
  clock_.now += kFrameBits * bitTime;
  const Nanoseconds arrives = clock_.now;
  bus_.AdvanceTo(arrives);
  if (chipPresent_) {
    chip_.Receive(byte, bitTime, arrives);
    bus_.Refresh(arrives);
  }
}

std::vector<ChipReply> ActiveLine::Settle() {
  // The last event may lie before the present, and time must not run backwards.
  clock_.now = std::max(clock_.now, bus_.RunUntilQuiet());
  return chip_.TakeReplies();
}

void ActiveLine::Idle(Nanoseconds duration) {
  clock_.now += duration;
  bus_.AdvanceTo(clock_.now);
}

}  // namespace sim
