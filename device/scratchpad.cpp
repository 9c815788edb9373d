/*
 * Builds the three scratchpad transactions, used in the order write, read back, copy. The write
 * and the copy are only queued, while the read-back is sent at once because its answers are
 * compared here. No state is kept between calls, so the caller passes the same address and data to
 * both write and read-back.
 */
#include "device/scratchpad.h"

#include <algorithm>

#include "device/transaction.h"

namespace {

// The count must be at least 1. For 32 bytes from 0x0020 the sum is 0x003F, masked to 0x1F.
std::uint8_t LastOffsetWritten(std::uint16_t address, std::size_t count) {
  return static_cast<std::uint8_t>((address + count - 1) & kEndingOffsetBits);
}

}  // namespace

void WriteScratchpad(std::uint16_t address, std::span<const std::uint8_t> data) {
  MemoryTransaction transaction =
      StartTransaction(command::kWriteScratchpad, in_body::kAddressedData + data.size());
  SetTargetAddress(transaction, address);
  std::ranges::copy(data, Body(transaction).begin() + in_body::kAddressedData);
  Queue(transaction);
}

ReadBack ReadBackScratchpad(std::uint16_t address, std::span<const std::uint8_t> data,
                            EndingStatusCheck check) {
  MemoryTransaction transaction =
      StartTransaction(command::kReadScratchpad, in_body::kReadBackData + data.size());
  Transact(transaction);
  const std::span<const std::uint8_t> shown = Body(transaction);
  const std::span<const std::uint8_t> dataShown = shown.subspan(in_body::kReadBackData);
  ReadBack readBack{{}, shown[in_body::kEndingStatus]};
  ReadBackFaults& faults = readBack.faults;
  faults.lowAddress = shown[in_body::kTa1] != LowByte(address);
  faults.highAddress = shown[in_body::kTa2] != HighByte(address);
  faults.overflow = (readBack.endingStatus & kOverflowFlag) != 0;
  // OF is masked out because it has a fault of its own: with Exact and matching bytes, a full
  // page's 0x5F sets overflow alone, while 0x9F sets data.
  faults.data = !std::ranges::equal(dataShown, data) ||
                (check == EndingStatusCheck::Exact &&
                 (readBack.endingStatus & ~kOverflowFlag) != LastOffsetWritten(address, data.size()));
  return readBack;
}

void CopyScratchpad(std::uint16_t address, std::uint8_t endingStatus) {
  MemoryTransaction transaction =
      StartTransaction(command::kCopyScratchpad, in_body::kEndingStatus + 1);
  SetTargetAddress(transaction, address);
  Body(transaction)[in_body::kEndingStatus] = endingStatus;
  Queue(transaction);
}
