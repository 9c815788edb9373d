#include "device/memory.h"
#include "device/scratchpad.h"
#include "device/transaction.h"

namespace {

constexpr int kAttempts = 3;

// E/S after 32 bytes written from offset 0: ending offset 31, no flag; and
// the same once the device has accepted the copy.
constexpr std::uint8_t kWholePageWritten = 0x1F;
constexpr std::uint8_t kWholePageCopied = kAcceptedFlag | kWholePageWritten;

// Whether the device reports the copy done: the same target and AA set.
bool CopyAccepted(std::uint16_t pageAddress) {
  MemoryTransaction transaction =
      StartTransaction(command::kReadScratchpad, in_body::kEndingStatus + 1);
  Transact(transaction);
  const std::span<const std::uint8_t> shown = Body(transaction);
  return shown[in_body::kTa1] == LowByte(pageAddress) &&
         shown[in_body::kTa2] == HighByte(pageAddress) &&
         shown[in_body::kEndingStatus] == kWholePageCopied;
}

// One attempt: its read-back's faults, and whether the copy was taken.
void TryPage(std::uint16_t pageAddress, std::span<const std::uint8_t, kPageSize> values,
             PageWrite& page) {
  WriteScratchpad(pageAddress, values);
  page.faults = ReadBackScratchpad(pageAddress, values, EndingStatusCheck::Exact).faults;
  page.copied = false;
  if (page.faults.Any()) {
    return;
  }
  // A read-back without faults showed E/S as a whole page written: that is
  // the E/S read back that the copy carries.
  CopyScratchpad(pageAddress, kWholePageWritten);
  page.copied = CopyAccepted(pageAddress);
}

}  // namespace

PageWrite WriteMemoryPage(std::uint16_t pageAddress,
                          std::span<const std::uint8_t, kPageSize> values) {
  PageWrite page;
  while (page.attempts < kAttempts && !page.copied) {
    ++page.attempts;
    TryPage(pageAddress, values, page);
  }
  return page;
}
