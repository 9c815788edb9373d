#include <algorithm>
#include <array>
#include <cstdio>

#include "device/memory.h"
#include "device/memory_commands.h"
#include "device/write_messages.h"
#include "link/link.h"

namespace {

constexpr int kAttempts = 3;

// E/S after 32 bytes written from offset 0: ending offset 31, no flag; and
// the same once the device has accepted the copy.
constexpr std::uint8_t kWholePageWritten = 0x1F;
constexpr std::uint8_t kWholePageCopied = kAcceptedFlag | kWholePageWritten;

// The memory command opens every transaction after its ROM command.
constexpr std::size_t kCommandBytes = 1;
// TA1 and TA2; with E/S, as Read Scratchpad sends them and Copy Scratchpad
// takes them.
constexpr std::size_t kAddressBytes = 2;
constexpr std::size_t kHeaderBytes = kAddressBytes + 1;

void WriteScratchpad(std::uint8_t ta1, std::uint8_t ta2,
                     std::span<const std::uint8_t, kPageSize> values) {
  auto bytes = StartOf<kCommandBytes + kAddressBytes + kPageSize>(command::kWriteScratchpad);
  bytes[1] = ta1;
  bytes[2] = ta2;
  std::copy(values.begin(), values.end(), bytes.begin() + kCommandBytes + kAddressBytes);
  Transact(bytes);
}

// What the read-back of one attempt found wrong, in the order of its messages.
struct ReadBackFaults {
  bool lowAddress = false;
  bool highAddress = false;
  bool overflow = false;
  bool data = false;  // a data byte, or E/S other than a whole page written

  bool Any() const { return lowAddress || highAddress || overflow || data; }
};

// Reads back TA1, TA2, E/S and the 32 bytes.
ReadBackFaults ReadBackScratchpad(std::uint8_t ta1, std::uint8_t ta2,
                                  std::span<const std::uint8_t, kPageSize> values) {
  auto bytes = StartOf<kCommandBytes + kHeaderBytes + kPageSize>(command::kReadScratchpad);
  Transact(bytes);
  const std::span<const std::uint8_t> header(bytes.begin() + kCommandBytes, kHeaderBytes);
  const std::span<const std::uint8_t> data(header.end(), kPageSize);
  const std::uint8_t endingStatus = header[2];
  ReadBackFaults faults;
  faults.lowAddress = header[0] != ta1;
  faults.highAddress = header[1] != ta2;
  faults.overflow = (endingStatus & kOverflowFlag) != 0;
  faults.data = (endingStatus & ~kOverflowFlag) != kWholePageWritten ||
                !std::equal(data.begin(), data.end(), values.begin());
  return faults;
}

// The target address is the one worked out, never one read back: a damaged
// one would authorize a copy into another page.
void CopyScratchpad(std::uint8_t ta1, std::uint8_t ta2, std::uint8_t endingStatus) {
  auto bytes = StartOf<kCommandBytes + kHeaderBytes>(command::kCopyScratchpad);
  bytes[1] = ta1;
  bytes[2] = ta2;
  bytes[3] = endingStatus;
  Transact(bytes);
}

// Whether the device reports the copy done: the same target and AA set.
bool CopyAccepted(std::uint8_t ta1, std::uint8_t ta2) {
  auto bytes = StartOf<kCommandBytes + kHeaderBytes>(command::kReadScratchpad);
  Transact(bytes);
  return bytes[1] == ta1 && bytes[2] == ta2 && bytes[3] == kWholePageCopied;
}

struct Attempt {
  ReadBackFaults faults;
  bool copied = false;
};

Attempt TryPage(std::uint8_t ta1, std::uint8_t ta2,
                std::span<const std::uint8_t, kPageSize> values) {
  WriteScratchpad(ta1, ta2, values);
  Attempt attempt;
  attempt.faults = ReadBackScratchpad(ta1, ta2, values);
  if (attempt.faults.Any()) {
    return attempt;
  }
  // A read-back without faults showed E/S as a whole page written: that is
  // the E/S read back that the copy carries.
  CopyScratchpad(ta1, ta2, kWholePageWritten);
  attempt.copied = CopyAccepted(ta1, ta2);
  return attempt;
}

void ReportAttempt(const Attempt& attempt, std::uint16_t pageAddress) {
  const ReadBackFaults& faults = attempt.faults;
  if (faults.Any()) {
    for (const auto& [found, message] :
         {std::pair{faults.lowAddress, kLowAddressMessage},
          std::pair{faults.highAddress, kHighAddressMessage},
          std::pair{faults.overflow, kOverflowMessage}, std::pair{faults.data, kDataMessage}}) {
      if (found) {
        PrintWriteMessage(message);
      }
    }
  } else if (!attempt.copied) {
    char message[64];
    std::snprintf(message, sizeof message, "Error: Copy not accepted at page %04x\n",
                  static_cast<unsigned>(pageAddress));
    PrintWriteMessage(message);
  }
}

}  // namespace

void WriteMemoryPage(std::uint16_t pageAddress, std::span<const std::uint8_t, kPageSize> values) {
  const std::uint8_t ta1 = LowByte(pageAddress);
  const std::uint8_t ta2 = HighByte(pageAddress);
  Attempt attempt;
  for (int tried = 0; tried < kAttempts && !attempt.copied; ++tried) {
    attempt = TryPage(ta1, ta2, values);
  }
  ReportAttempt(attempt, pageAddress);
}
