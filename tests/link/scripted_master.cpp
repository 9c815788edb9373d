#include "tests/link/scripted_master.h"

#include <cstdio>

#include "link/link.h"
#include "tests/support/fresh_link.h"

namespace {

std::string Hex(unsigned value, const char* format) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Port(UsableComPort port) {
  return std::to_string(port.number) + " at " + Hex(port.base, "%X");
}

}  // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += (text.empty() ? "" : " ") + Hex(byte, "%02X");
  }
  return text;
}

std::uint16_t ScriptedMaster::Open(std::uint8_t number) {
  calls.push_back("open " + std::to_string(number));
  // Number 0 wraps to a huge index, so at() throws for it, as it does for 5, before the unchecked
  // bases[index] is reached.
  const std::size_t index = number - 1U;
  open_.at(index) = bases.at(index) != 0;
  return bases[index];
}

std::uint16_t ScriptedMaster::Base(std::uint8_t number) const {
  const std::size_t index = number - 1U;
  return open_.at(index) ? bases.at(index) : 0;
}

ResetAnswer ScriptedMaster::Reset(UsableComPort port, std::uint32_t limitTicks) {
  calls.push_back("reset " + Port(port) + ", " + std::to_string(limitTicks) + " ticks");
  return answerReset();
}

std::size_t ScriptedMaster::Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                                     std::uint32_t byteLimitTicks) {
  // Logged first, since answerBlock replaces the bytes sent with what came back.
  calls.push_back("block " + Port(port) + ": " + HexBytes(bytes) + ", " +
                  std::to_string(byteLimitTicks) + " ticks a byte");
  return answerBlock(bytes);
}

std::size_t ScriptedMaster::ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                                          std::uint32_t limitTicks) {
  std::string bits;
  for (const std::uint8_t slot : slots) {
    bits += (bits.empty() ? "" : " ") + std::to_string(slot);
  }
  calls.push_back("slots " + Port(port) + ": " + bits + ", " + std::to_string(limitTicks) +
                  " ticks");
  return answerSlots(slots);
}

void ScriptedMaster::Transact(UsableComPort port, std::span<Transaction> transactions,
                              std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) {
  if (carriesSeveral) {
    calls.push_back("round trip of " + std::to_string(transactions.size()));
  }
  BusMaster::Transact(port, transactions, resetLimitTicks, blockLimitTicks);
}

void SelectComTwoOn(ScriptedMaster& master) {
  StartFreshLink(master);
  SelectPort(2);
  master.calls.clear();
}
