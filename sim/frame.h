// The shape of one asynchronous character frame, shared by the transmitter and
// the receiver so that both ends always agree on what the line carries.
#pragma once

#include <cstdint>

#include "sim/time.h"

namespace sim {

enum class Parity : std::uint8_t { kNone, kOdd, kEven, kMark, kSpace };

struct FrameFormat {
  int dataBits = 8;  // 5 to 8
  Parity parity = Parity::kNone;
  int stopHalfBits = 2;  // 2 (one stop bit), 3 (one and a half) or 4 (two)

  // Word length, stop bits and parity as the 8250's line control register sets them.
  static FrameFormat FromLineControl(std::uint8_t lcr);

  int ParityBits() const { return parity == Parity::kNone ? 0 : 1; }
  // Start bit, data bits and parity bit: the bits before the stop bit.
  int BitsBeforeStop() const { return 1 + dataBits + ParityBits(); }
  int LengthInHalfBits() const { return 2 * BitsBeforeStop() + stopHalfBits; }
  // The level of the parity bit for data: true is a 1 (mark).
  bool ParityLevel(std::uint8_t data) const;
};

// What the format and the bit rate are now; the UART's registers or a serial
// line's caller set them, the transmitter and receiver read them at each frame.
struct LineSettings {
  FrameFormat format;
  BitTiming timing;
};

// One character as the receiver took it off the line.
struct ReceivedByte {
  std::uint8_t data = 0;
  bool framingError = false;
  bool breakSeen = false;
  bool parityError = false;

  bool operator==(const ReceivedByte&) const = default;
};

}  // namespace sim
