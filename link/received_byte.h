// One byte as a UART's receiver took it, on either seam.
#pragma once

#include <cstdint>

// A framing error or a break means that the line was still low when the stop
// bit was due.
struct ReceivedByte {
  std::uint8_t value;
  bool framingErrorOrBreak;

  friend bool operator==(const ReceivedByte&, const ReceivedByte&) = default;
};
