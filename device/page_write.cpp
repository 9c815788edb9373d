#include <optional>

#include "device/memory.h"
#include "device/scratchpad.h"
#include "device/transaction.h"
#include "link/link.h"

namespace {

constexpr int kAttempts = 3;

// E/S after 32 bytes written from offset 0: ending offset 31, no flag; and
// the same once the device has accepted the copy.
constexpr std::uint8_t kWholePageWritten = 0x1F;
constexpr std::uint8_t kWholePageCopied = kAcceptedFlag | kWholePageWritten;

using PageValues = std::span<const std::uint8_t, kPageSize>;

PageValues PageOf(std::span<const std::uint8_t> values, std::size_t page) {
  return PageValues(values.subspan(page * kPageSize, kPageSize));
}

ReadBackFaults WriteAndReadBack(std::uint16_t pageAddress, PageValues values) {
  WriteScratchpad(pageAddress, values);
  return ReadBackScratchpad(pageAddress, values, EndingStatusCheck::Exact).faults;
}

// The short Read Scratchpad that shows whether the device took the copy.
MemoryTransaction CopyCheck() {
  return StartTransaction(command::kReadScratchpad, in_body::kEndingStatus + 1);
}

// Whether the check shows the copy done: the same target and AA set.
bool CopyShown(MemoryTransaction& check, std::uint16_t pageAddress) {
  const std::span<const std::uint8_t> shown = Body(check);
  return shown[in_body::kTa1] == LowByte(pageAddress) &&
         shown[in_body::kTa2] == HighByte(pageAddress) &&
         shown[in_body::kEndingStatus] == kWholePageCopied;
}

// Writes the pages of values one after another. readBack carries the
// read-back of the page about to be tried where it was done already, with
// the check of the page before.
class PageWriter {
 public:
  PageWriter(std::uint16_t first, std::span<const std::uint8_t> values)
      : first_(first), values_(values), pages_(values.size() / kPageSize) {}

  PageWrite Write(std::size_t page) {
    PageWrite written;
    while (written.attempts < kAttempts && !written.copied) {
      ++written.attempts;
      Try(page, written);
    }
    return written;
  }

  std::size_t Pages() const { return pages_; }
  std::uint16_t Address(std::size_t page) const {
    return static_cast<std::uint16_t>(first_ + page * kPageSize);
  }

 private:
  void Try(std::size_t page, PageWrite& written) {
    const std::uint16_t address = Address(page);
    written.faults = readBack_ ? *readBack_ : WriteAndReadBack(address, PageOf(values_, page));
    readBack_.reset();
    written.copied = false;
    if (written.faults.Any()) {
      return;
    }
    // A read-back without faults showed E/S as a whole page written: that is
    // the E/S read back that the copy carries.
    CopyScratchpad(address, kWholePageWritten);
    MemoryTransaction check = CopyCheck();
    QueueForAnswers(check);
    // Where transactions share round trips, the next page is written and read
    // back while the check is on its way; what it found counts only if this
    // page needs no other attempt, which would write the scratchpad again.
    std::optional<ReadBackFaults> next;
    if (page + 1 < pages_ && TransactionsWaitToShare()) {
      next = WriteAndReadBack(Address(page + 1), PageOf(values_, page + 1));
    } else {
      AwaitTransactions();
    }
    written.copied = CopyShown(check, address);
    if (written.copied) {
      readBack_ = next;
    }
  }

  std::uint16_t first_;
  std::span<const std::uint8_t> values_;
  std::size_t pages_;
  std::optional<ReadBackFaults> readBack_;
};

}  // namespace

void WriteMemoryPages(std::uint16_t first, std::span<const std::uint8_t> values,
                      const PageWritten& pageWritten) {
  PageWriter writer(first, values);
  for (std::size_t page = 0; page < writer.Pages(); ++page) {
    pageWritten(writer.Address(page), writer.Write(page));
  }
}
