// The device's memory operations: the reads, the verified byte write and the
// page write. Each is built of transactions that begin with their own reset
// (device/transaction.h); the link addresses the device (Skip ROM, or Match
// ROM for a chosen one). They return what they found and print nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "common/memory_size.h"

// The memory is four pages of 32 bytes, each as big as the device's
// scratchpad.
inline constexpr std::uint16_t kPageSize = 32;

using MemoryContents = std::array<std::uint8_t, kMemorySize>;

// Fills memory with the bytes the device sends from address first on, in one
// transaction: the device moves on by itself after each byte read.
void ReadMemory(std::uint16_t first, std::span<std::uint8_t> memory);

// What the read-back of a scratchpad write found wrong, in the order in which
// the operator is told.
struct ReadBackFaults {
  bool lowAddress = false;   // TA1 is not the one written
  bool highAddress = false;  // TA2 is not the one written
  bool overflow = false;     // E/S shows OF
  bool data = false;         // a data byte differs; for a page also E/S's ending offset

  bool Any() const { return lowAddress || highAddress || overflow || data; }
};

// Writes value through the scratchpad, reads it back, and has the device copy
// it into memory whatever the read-back found: the check reports, it does not
// stop the write. Gives what the read-back found wrong.
ReadBackFaults WriteMemoryByte(std::uint16_t address, std::uint8_t value);

// What writing a page came to: the faults of the last attempt's read-back,
// and whether the device accepted the copy.
struct PageWrite {
  int attempts = 0;
  ReadBackFaults faults;
  bool copied = false;
};

// Told of each page as soon as what writing it came to is known.
using PageWritten = std::function<void(std::uint16_t pageAddress, const PageWrite& page)>;

// Writes the pages of values (a whole number of them) from first (a multiple
// of 32) on, each in one scratchpad cycle: write, read back and compare,
// copy, and a look at whether the device accepted the copy. A page whose
// read-back differs is not copied; a page that fails either way is written
// again, three times in all. Where transactions share round trips, a page's
// copy and its check go with the next page's Write Scratchpad and read-back;
// otherwise each page is written as alone.
void WriteMemoryPages(std::uint16_t first, std::span<const std::uint8_t> values,
                      const PageWritten& pageWritten);
