// The messages of the verified writes, each a whole line on standard output.
#pragma once

#include <cstdint>
#include <cstdio>

#include "progress/progress_line.h"

inline constexpr const char* kLowAddressMessage = "Error: Invalid LOW address return\n";
inline constexpr const char* kHighAddressMessage = "Error: Invalid HIGH address return\n";
inline constexpr const char* kOverflowMessage = "Error: Overflow\n";
inline constexpr const char* kDataMessage = "Invalid data returned\n";

// E/S, the ending offset and status byte: OF, set when data ran past the end
// of the scratchpad; AA, set once the device has copied the scratchpad.
inline constexpr std::uint8_t kOverflowFlag = 0x40;
inline constexpr std::uint8_t kAcceptedFlag = 0x80;

// A message may come while a Fill or a Load shows its progress.
inline void PrintWriteMessage(const char* message) {
  EraseProgress();
  std::fputs(message, stdout);
}
