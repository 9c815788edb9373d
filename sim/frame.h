// The one frame the model's UARTs put on the line and take off it: a start
// bit, eight data bits least significant first, one stop bit (8N1, what a
// passive adapter is driven with). The transmitter and the receiver share it,
// so that both ends always agree on what the line carries.
#pragma once

#include <cstdint>

#include "sim/time.h"

namespace sim {

inline constexpr int kDataBits = 8;
// Start, data and stop bits.
inline constexpr int kFrameBits = 1 + kDataBits + 1;

// The bit rate in force now; the UART's registers or a serial line's caller
// set it, the transmitter and receiver read it at the start of each frame.
struct LineSettings {
  BitTiming timing;
};

// One character as the receiver took it off the line.
struct ReceivedByte {
  std::uint8_t data = 0;
  bool framingError = false;
  bool breakSeen = false;

  bool operator==(const ReceivedByte&) const = default;
};

}  // namespace sim
