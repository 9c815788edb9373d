/*
 * Lays out a transaction as one run of bytes, command first, and hands it to the link; body bytes
 * that the caller does not set stay read slots.
 */
#include "device/transaction.h"

#include "link/link.h"
#include "link/rom_commands.h"

namespace {

// The memory command comes before the body.
constexpr std::size_t kCommandBytes = 1;

}  // namespace

MemoryTransaction StartTransaction(std::uint8_t memoryCommand, std::size_t bodySize) {
  MemoryTransaction transaction{{memoryCommand}};
  // Only the added bytes become read slots; the command stays first. A body of 3 gives 4 bytes.
  transaction.bytes.resize(kCommandBytes + bodySize, command::kReadSlots);
  return transaction;
}

std::span<std::uint8_t> Body(MemoryTransaction& transaction) {
  return std::span(transaction.bytes).subspan(kCommandBytes);
}

void SetTargetAddress(MemoryTransaction& transaction, std::uint16_t address) {
  const std::span<std::uint8_t> body = Body(transaction);
  body[in_body::kTa1] = LowByte(address);
  body[in_body::kTa2] = HighByte(address);
}

void Transact(MemoryTransaction& transaction) {
  TouchTransaction(transaction.bytes);
}

void Queue(const MemoryTransaction& transaction) {
  QueueDeviceTransaction(transaction.bytes);
}

void QueueForAnswers(MemoryTransaction& transaction) {
  // The same bytes are both what is sent and where the answers go.
  QueueDeviceTransaction(transaction.bytes, transaction.bytes);
}
