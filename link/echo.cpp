#include "link/echo.h"

SlotBytes SlotBytesFor(std::uint8_t value) {
  SlotBytes slots{};
  for (std::size_t bit = 0; bit < kSlotsPerByte; ++bit) {
    slots[bit] = SlotByteFor(((value >> bit) & 1) != 0);
  }
  return slots;
}

std::uint8_t ByteFromSlotEchoes(std::span<const std::uint8_t, kSlotsPerByte> echoes) {
  std::uint8_t result = 0;
  for (const std::uint8_t echo : echoes) {
    result = static_cast<std::uint8_t>((result >> 1) | ((echo & 1) != 0 ? 0x80 : 0));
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
