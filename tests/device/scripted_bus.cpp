/*
 * Replaces the link's reset and byte transfer with a recorder; TouchReset has to come first, since
 * TouchTransfer appends to the newest transaction.
 */
#include "tests/device/scripted_bus.h"

#include "link/link.h"

ScriptedBus* scriptedBus = nullptr;

ResetResult TouchReset() {
  scriptedBus->transactions.emplace_back();
  return Presence;
}

std::uint8_t TouchTransfer(std::uint8_t value) {
  ScriptedBus& bus = *scriptedBus;
  Bytes& sent = bus.transactions.back();
  sent.push_back(value);
  constexpr std::size_t kCommandBytes = 2;
  if (sent.size() == kCommandBytes && sent == Bytes{0xCC, 0xAA}) {
    bus.answer.clear();
    if (!bus.readScratchpadAnswers.empty()) {
      bus.answer = bus.readScratchpadAnswers.front();
      bus.readScratchpadAnswers.pop_front();
    }
    return value;
  }
  if (sent.size() <= kCommandBytes || sent[0] != 0xCC || sent[1] != 0xAA) {
    return value;
  }
  // The byte just sent is already counted, so the third one reads answer[0]: 3 - 2 - 1 = 0.
  const std::size_t read = sent.size() - kCommandBytes - 1;
  return read < bus.answer.size() ? bus.answer[read] : 0xFF;
}
