#include "link/stream_master.h"

#include <algorithm>
#include <vector>

namespace {

using Duration = SerialClock::duration;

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

// What an exchange that gets no answer in time gives: 0xFF in every byte.
std::size_t NoAnswer(std::span<std::uint8_t> bytes) {
  std::ranges::fill(bytes, kNoEcho);
  return 0;
}

}  // namespace

std::uint16_t StreamMaster::Open(std::uint8_t number) {
  return ports_.Open(number, line::kSlotRate);
}

std::uint16_t StreamMaster::Base(std::uint8_t number) const {
  return ports_.Base(number);
}

ResetAnswer StreamMaster::Reset(UsableComPort port, std::uint32_t limitTicks) {
  const std::uint8_t number = port.number;
  // The reset byte and, after an alarm, the presence byte.
  const Duration wire = line::FrameTime(2, line::kFallbackResetRate);
  const SerialTime start = ports_.Now();
  SerialTime deadline;
  ResetAnswer answer;
  if (!ports_.Settle(number, start, limitTicks, wire, deadline)) {
    return answer;
  }
  ports_.SetRate(number, line::kResetRate);
  const SerialTime writeOff = ports_.Send(number, std::span(&kResetByte, 1), limitTicks, wire);
  std::array<ReceivedByte, 1> echo{};
  if (ports_.Receive(number, echo, deadline, writeOff, true) == 1) {
    answer.echo = echo[0];
  }
  if (answer.echo && ShowsAlarm(*answer.echo)) {
    std::array<ReceivedByte, 1> presence{};
    answer.presenceByte = ports_.Receive(number, presence, deadline, writeOff) == 1;
  }
  // The slot rate only once all that was sent has come back: an echo is the
  // one proof, on every driver, that a byte has left a converter, whose
  // buffer would otherwise send it at the new rate.
  if (!ports_.Owes(number)) {
    ports_.SetRate(number, line::kSlotRate);
  }
  return answer;
}

bool StreamMaster::SendSlots(std::uint8_t number, std::span<const std::uint8_t> slots,
                             std::span<ReceivedByte> echoes, std::uint32_t limitTicks) {
  const Duration wire = line::FrameTime(slots.size(), line::kSlotRate);
  const SerialTime start = ports_.Now();
  SerialTime deadline;
  if (!ports_.Settle(number, start, limitTicks, wire, deadline)) {
    return false;
  }
  ports_.SetRate(number, line::kSlotRate);
  const SerialTime writeOff = ports_.Send(number, slots, limitTicks, wire);
  if (ports_.Receive(number, echoes, deadline, writeOff) < echoes.size()) {
    return false;
  }
  // A stream does not say which byte a byte answers: where one is no echo of
  // its slot, bytes of an earlier exchange came ahead, and as many of these
  // echoes are still on their way.
  if (const std::size_t ahead = BytesAhead(slots, echoes); ahead > 0) {
    ports_.Owe(number, ahead, writeOff);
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
  const std::vector<std::uint8_t> slotBytes = SlotBytesForSlots(slots);
  std::vector<ReceivedByte> echoes(slots.size());
  if (!SendSlots(port.number, slotBytes, echoes, limitTicks)) {
    // As the bus left alone reads.
    std::ranges::fill(slots, 1);
    return 0;
  }
  std::ranges::transform(echoes, slots.begin(), SlotBitFromEcho, &ReceivedByte::value);
  return slots.size();
}
