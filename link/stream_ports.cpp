#include "link/stream_ports.h"

#include "link/tick_count.h"

namespace {

using Duration = SerialClock::duration;

// The link's limit for an exchange that takes wire on the line, with the
// allowance for a converter's latency or without.
Duration Limit(std::uint32_t limitTicks, Duration wire, bool withLatency) {
  const Duration limit = std::chrono::ceil<Duration>(limitTicks * kTickDuration) + wire;
  return withLatency ? limit + kLatencyAllowance : limit;
}

// A port that has sent nothing back since it last gave up is not holding
// answers: it costs the link's limits, not more.
SerialTime Deadline(bool silent, SerialTime start, std::uint32_t limitTicks, Duration wire) {
  return start + Limit(limitTicks, wire, !silent);
}

}  // namespace

std::uint16_t StreamPorts::Open(std::uint8_t number, std::uint32_t bitRate) {
  // A port opened afresh has nothing on its way from the one it replaces.
  if (ports_.Base(number) == 0) {
    State(number) = {};
  }
  const std::uint16_t base = ports_.Open(number);
  if (base != 0 && !Owes(number)) {
    State(number).bitRate = 0;
    SetRate(number, bitRate);
  }
  return base;
}

void StreamPorts::SetRate(std::uint8_t number, std::uint32_t bitRate) {
  PortState& state = State(number);
  if (state.bitRate != bitRate) {
    ports_.SetLine(number, bitRate);
    state.bitRate = bitRate;
  }
}

bool StreamPorts::Settle(std::uint8_t number, SerialTime start, std::uint32_t limitTicks,
                         Duration wire, SerialTime& deadline) {
  PortState& state = State(number);
  deadline = Deadline(state.silent, start, limitTicks, wire);
  const std::size_t came = state.owed.Settle(ports_, number, deadline);
  // Answers that stop before all have come are a port that stopped
  // answering, as a block that comes back short is; all of them are a port
  // that answers again.
  if (Owes(number)) {
    state.silent = true;
  } else if (came > 0) {
    state.silent = false;
    deadline = Deadline(state.silent, start, limitTicks, wire);
  }
  // What is sent once the limit has passed could not come back in time.
  return !Owes(number) && ports_.Now() < deadline;
}

SerialTime StreamPorts::Send(std::uint8_t number, std::span<const std::uint8_t> bytes,
                             std::uint32_t limitTicks, Duration wire) {
  ports_.DiscardInput(number);
  const SerialTime writeOff = ports_.Now() + Limit(limitTicks, wire, true);
  ports_.Write(number, bytes);
  return writeOff;
}

std::size_t StreamPorts::Receive(std::uint8_t number, std::span<ReceivedByte> into,
                                 SerialTime deadline, SerialTime writeOff, bool resetEcho) {
  PortState& state = State(number);
  const std::size_t received = ports_.Read(number, into, deadline);
  state.silent = received < into.size();
  if (state.silent) {
    state.owed.Owe(into.size() - received, writeOff, resetEcho && received == 0);
  }
  return received;
}
