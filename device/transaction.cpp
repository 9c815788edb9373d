#include "device/transaction.h"

#include "link/link.h"
#include "link/rom_commands.h"

MemoryTransaction StartTransaction(std::uint8_t memoryCommand, std::size_t bodySize) {
  // Skip ROM: one device is expected on the bus.
  MemoryTransaction transaction{{command::kSkipRom, memoryCommand}, 0};
  transaction.bodyStart = transaction.bytes.size();
  transaction.bytes.resize(transaction.bodyStart + bodySize, command::kReadSlots);
  return transaction;
}

std::span<std::uint8_t> Body(MemoryTransaction& transaction) {
  return std::span(transaction.bytes).subspan(transaction.bodyStart);
}

void SetTargetAddress(MemoryTransaction& transaction, std::uint16_t address) {
  const std::span<std::uint8_t> body = Body(transaction);
  body[in_body::kTa1] = LowByte(address);
  body[in_body::kTa2] = HighByte(address);
}

void Transact(MemoryTransaction& transaction) {
  TouchReset();
  TouchBlock(transaction.bytes);
}
