// A scripted bus for the device code, linked instead of a link: a reset finds
// a device; each byte sent reads back as sent, except the read slots after
// Skip ROM and Read Scratchpad, which read the next staged answer (0xFF once
// it is used up, or when none is staged, as an empty bus would).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

struct ScriptedBus {
  std::vector<Bytes> transactions;  // the bytes sent after each reset
  std::deque<Bytes> readScratchpadAnswers;
  Bytes answer;  // of the Read Scratchpad under way
};

// The bus that TouchReset and TouchTransfer use, set by each test for its run.
extern ScriptedBus* scriptedBus;
