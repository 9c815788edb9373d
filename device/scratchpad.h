// The scratchpad transactions that both writes are made of, and the one
// read-back check: a Read Scratchpad compared with what was written.
#pragma once

#include <cstdint>
#include <span>

#include "device/memory.h"

// Write Scratchpad of data from the target address on. Its answers are not
// needed: it may wait to share the round trip of the next transaction.
void WriteScratchpad(std::uint16_t address, std::span<const std::uint8_t> data);

// How much of E/S the check holds to besides OF: nothing more (the byte
// write, whose copy the device refuses itself when E/S is wrong), or the
// ending offset of the last byte written and no other flag (the page).
enum class EndingStatusCheck : std::uint8_t { OverflowOnly, Exact };

struct ReadBack {
  ReadBackFaults faults;
  std::uint8_t endingStatus;  // as read, for the copy's authorization
};

// Reads back TA1, TA2, E/S and as many bytes as data holds, and compares them
// with the target address and the data written from it.
ReadBack ReadBackScratchpad(std::uint16_t address, std::span<const std::uint8_t> data,
                            EndingStatusCheck check);

// Copy Scratchpad, authorized by the target address and endingStatus. The
// address is the one worked out, never one read back: a damaged one would
// authorize a copy into another place. It may wait as Write Scratchpad does.
void CopyScratchpad(std::uint16_t address, std::uint8_t endingStatus);
