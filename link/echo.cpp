#include "link/echo.h"

#include <algorithm>

SlotBytes SlotBytesFor(std::uint8_t value) {
  SlotBytes slots{};
  for (std::size_t bit = 0; bit < kSlotsPerByte; ++bit) {
    slots[bit] = SlotByteFor(((value >> bit) & 1) != 0);
  }
  return slots;
}

std::vector<std::uint8_t> SlotBytesForSlots(std::span<const std::uint8_t> slots) {
  std::vector<std::uint8_t> bytes(slots.size());
  std::ranges::transform(slots, bytes.begin(),
                         [](std::uint8_t bit) { return SlotByteFor(bit != 0); });
  return bytes;
}

std::uint8_t ByteFromSlotEchoes(std::span<const std::uint8_t, kSlotsPerByte> echoes) {
  std::uint8_t result = 0;
  for (const std::uint8_t echo : echoes) {
    result = static_cast<std::uint8_t>((result >> 1) | (SlotBitFromEcho(echo) != 0 ? 0x80 : 0));
  }
  return result;
}

ResetResult ClassifyResetAnswer(const ResetAnswer& answer) {
  if (answer.reported) {
    return *answer.reported;
  }
  if (!answer.echo) {
    return ShortCircuit;
  }
  if (ShowsAlarm(*answer.echo)) {
    return answer.presenceByte ? AlarmThenPresence : ShortCircuit;
  }
  return answer.echo->value == kResetByte ? NoPresence : Presence;
}
