#include "link/stream_master.h"

#include <algorithm>
#include <vector>

#include "link/tick_count.h"

namespace {

constexpr std::uint32_t kSlotRate = 115'200;
constexpr std::uint32_t kResetRate = 10'473;
// Where a driver has no 10 473 bit/s, the reset goes at the standard rate
// next to it.
constexpr std::uint32_t kSlowestResetRate = 9'600;
constexpr std::uint64_t kBitsPerFrame = 10;

// The longest a USB-serial converter holds received bytes before it hands
// them on: its latency timer at the largest setting.
constexpr std::chrono::milliseconds kLatencyAllowance{255};

using Duration = SerialClock::duration;

// frames on the line at bitRate, rounded up.
Duration FramesAt(std::uint64_t frames, std::uint32_t bitRate) {
  constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
  return std::chrono::ceil<Duration>(std::chrono::nanoseconds(
      (frames * kBitsPerFrame * kNanosecondsPerSecond + bitRate - 1) / bitRate));
}

// The link's limit for an exchange that takes wire on the line, with the
// allowance for a converter's latency or without.
Duration Limit(std::uint32_t limitTicks, Duration wire, bool withLatency) {
  const Duration limit = std::chrono::ceil<Duration>(limitTicks * kTickDuration) + wire;
  return withLatency ? limit + kLatencyAllowance : limit;
}

// An echo can only lose bits that its slot byte had: the bus only pulls low.
bool IsEchoOf(ReceivedByte echo, std::uint8_t slot) {
  return (echo.value & ~slot) == 0;
}

// How many bytes, at the least, came ahead of the echoes of slots: the
// smallest shift after which every byte received is an echo of its slot.
// 0 when each one is its own slot's echo; all of them when no shift fits.
std::size_t BytesAhead(std::span<const std::uint8_t> slots, std::span<const ReceivedByte> echoes) {
  for (std::size_t ahead = 0; ahead < echoes.size(); ++ahead) {
    const bool fits = std::equal(echoes.begin() + static_cast<std::ptrdiff_t>(ahead), echoes.end(),
                                 slots.begin(), IsEchoOf);
    if (fits) {
      return ahead;
    }
  }
  return echoes.size();
}

std::vector<std::uint8_t> SlotBytesOf(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> slots;
  slots.reserve(bytes.size() * kSlotsPerByte);
  for (const std::uint8_t byte : bytes) {
    const SlotBytes eight = SlotBytesFor(byte);
    slots.insert(slots.end(), eight.begin(), eight.end());
  }
  return slots;
}

void BytesFromEchoes(std::span<const ReceivedByte> echoes, std::span<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    SlotBytes values{};
    std::ranges::transform(echoes.subspan(i * kSlotsPerByte, kSlotsPerByte), values.begin(),
                           &ReceivedByte::value);
    bytes[i] = ByteFromSlotEchoes(values);
  }
}

// The deadline of an exchange that began at start and takes wire on the
// line. A port that has sent nothing back since it last gave up is not
// holding echoes: it costs the link's limits, not more.
SerialTime Deadline(bool silent, SerialTime start, std::uint32_t limitTicks, Duration wire) {
  return start + Limit(limitTicks, wire, !silent);
}

// What an exchange that gets no answer in time gives: 0xFF in every byte.
std::size_t NoAnswer(std::span<std::uint8_t> bytes) {
  std::ranges::fill(bytes, kNoEcho);
  return 0;
}

}  // namespace

std::uint16_t StreamMaster::Open(std::uint8_t number) {
  // A port opened afresh has nothing on its way from the one it replaces.
  if (ports_.Base(number) == 0) {
    State(number) = {};
  }
  const std::uint16_t base = ports_.Open(number);
  PortState& state = State(number);
  if (base != 0 && state.owed.Count() == 0) {
    // Set up again even at the rate in force, so that DTR and RTS are on.
    state.bitRate = 0;
    SetRate(number, kSlotRate);
  }
  return base;
}

std::uint16_t StreamMaster::Base(std::uint8_t number) const {
  return ports_.Base(number);
}

bool StreamMaster::Settle(std::uint8_t number, SerialTime start, std::uint32_t limitTicks,
                          Duration wire, SerialTime& deadline) {
  PortState& state = State(number);
  deadline = Deadline(state.silent, start, limitTicks, wire);
  const std::size_t came = state.owed.Settle(ports_, number, deadline);
  // Answers that stop before all have come are a port that stopped
  // answering, as a block that comes back short is; all of them are a port
  // that answers again.
  if (state.owed.Count() > 0) {
    state.silent = true;
  } else if (came > 0) {
    state.silent = false;
    deadline = Deadline(state.silent, start, limitTicks, wire);
  }
  // What is sent once the limit has passed could not come back in time.
  return state.owed.Count() == 0 && ports_.Now() < deadline;
}

void StreamMaster::SetRate(std::uint8_t number, std::uint32_t bitRate) {
  PortState& state = State(number);
  if (state.bitRate != bitRate) {
    ports_.SetLine(number, bitRate);
    state.bitRate = bitRate;
  }
}

std::size_t StreamMaster::Receive(std::uint8_t number, std::span<ReceivedByte> into,
                                  SerialTime deadline, SerialTime writeOff, bool resetEcho) {
  PortState& state = State(number);
  const std::size_t received = ports_.Read(number, into, deadline);
  state.silent = received < into.size();
  if (state.silent) {
    state.owed.Owe(into.size() - received, writeOff, resetEcho && received == 0);
  }
  return received;
}

ResetAnswer StreamMaster::Reset(UsableComPort port, std::uint32_t limitTicks) {
  const std::uint8_t number = port.number;
  // The reset byte and, after an alarm, the presence byte.
  const Duration wire = FramesAt(2, kSlowestResetRate);
  const SerialTime start = ports_.Now();
  SerialTime deadline;
  ResetAnswer answer;
  if (!Settle(number, start, limitTicks, wire, deadline)) {
    return answer;
  }
  SetRate(number, kResetRate);
  ports_.DiscardInput(number);
  const SerialTime writeOff = ports_.Now() + Limit(limitTicks, wire, true);
  ports_.Write(number, std::span(&kResetByte, 1));
  std::array<ReceivedByte, 1> echo{};
  if (Receive(number, echo, deadline, writeOff, true) == 1) {
    answer.echo = echo[0];
  }
  if (answer.echo && ShowsAlarm(*answer.echo)) {
    std::array<ReceivedByte, 1> presence{};
    answer.presenceByte = Receive(number, presence, deadline, writeOff) == 1;
  }
  // The slot rate only once all that was sent has come back: an echo is the
  // one proof, on every driver, that a byte has left a converter, whose
  // buffer would otherwise send it at the new rate.
  if (State(number).owed.Count() == 0) {
    SetRate(number, kSlotRate);
  }
  return answer;
}

bool StreamMaster::SendSlots(std::uint8_t number, std::span<const std::uint8_t> slots,
                             std::span<ReceivedByte> echoes, std::uint32_t limitTicks) {
  const Duration wire = FramesAt(slots.size(), kSlotRate);
  const SerialTime start = ports_.Now();
  SerialTime deadline;
  if (!Settle(number, start, limitTicks, wire, deadline)) {
    return false;
  }
  SetRate(number, kSlotRate);
  ports_.DiscardInput(number);
  const SerialTime writeOff = ports_.Now() + Limit(limitTicks, wire, true);
  ports_.Write(number, slots);
  if (Receive(number, echoes, deadline, writeOff) < echoes.size()) {
    return false;
  }
  // A stream does not say which byte a byte answers: where one is no echo of
  // its slot, bytes of an earlier exchange came ahead, and as many of these
  // echoes are still on their way.
  if (const std::size_t ahead = BytesAhead(slots, echoes); ahead > 0) {
    State(number).owed.Owe(ahead, writeOff);
    return false;
  }
  return true;
}

std::size_t StreamMaster::Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                                   std::uint32_t byteLimitTicks) {
  const std::vector<std::uint8_t> slots = SlotBytesOf(bytes);
  std::vector<ReceivedByte> echoes(slots.size());
  if (!SendSlots(port.number, slots, echoes, byteLimitTicks)) {
    return NoAnswer(bytes);
  }
  BytesFromEchoes(echoes, bytes);
  return bytes.size();
}

std::size_t StreamMaster::ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                                        std::uint32_t limitTicks) {
  std::vector<std::uint8_t> slotBytes(slots.size());
  std::ranges::transform(slots, slotBytes.begin(),
                         [](std::uint8_t bit) { return SlotByteFor(bit != 0); });
  std::vector<ReceivedByte> echoes(slots.size());
  if (!SendSlots(port.number, slotBytes, echoes, limitTicks)) {
    // As the bus left alone reads.
    std::ranges::fill(slots, 1);
    return 0;
  }
  std::ranges::transform(echoes, slots.begin(), [](ReceivedByte echo) {
    return static_cast<std::uint8_t>(echo.value & 1U);
  });
  return slots.size();
}
