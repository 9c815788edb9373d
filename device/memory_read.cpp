/*
 * Sends one Read Memory with a read slot for each byte wanted, then copies out the answers behind
 * the address.
 */
#include <algorithm>

#include "device/memory.h"
#include "device/transaction.h"

void ReadMemory(std::uint16_t first, std::span<std::uint8_t> memory) {
  MemoryTransaction transaction =
      StartTransaction(command::kReadMemory, in_body::kAddressedData + memory.size());
  SetTargetAddress(transaction, first);
  Transact(transaction);
  std::ranges::copy(Body(transaction).subspan(in_body::kAddressedData), memory.begin());
}
