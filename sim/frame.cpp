/*
 * Translates a UART line control byte into a frame format and works out the level of the parity
 * bit for a byte sent in that format.
 */
#include "sim/frame.h"

#include <bit>

namespace sim {

FrameFormat FrameFormat::FromLineControl(std::uint8_t lcr) {
  constexpr std::uint8_t kWordLengthMask = 0x03;
  constexpr std::uint8_t kTwoStopBits = 0x04;
  constexpr std::uint8_t kParityEnable = 0x08;
  constexpr std::uint8_t kEvenParity = 0x10;
  constexpr std::uint8_t kStickParity = 0x20;

  FrameFormat format;
  format.dataBits = 5 + (lcr & kWordLengthMask);
  if ((lcr & kTwoStopBits) != 0) {
    // Counted in half bits: 3 is one and a half stop bits, used with five data bits, and 4 is two.
    format.stopHalfBits = format.dataBits == 5 ? 3 : 4;
  }
  if ((lcr & kParityEnable) != 0) {
    const bool even = (lcr & kEvenParity) != 0;
    if ((lcr & kStickParity) != 0) {
      format.parity = even ? Parity::kSpace : Parity::kMark;
    } else {
      format.parity = even ? Parity::kEven : Parity::kOdd;
    }
  }
  return format;
}

bool FrameFormat::ParityLevel(std::uint8_t data) const {
  // Bits above the word length are not sent and must not count: seven data bits give the mask
  // 0x7F.
  const auto mask = static_cast<std::uint8_t>((1u << dataBits) - 1u);
  const bool oddOnes = (std::popcount(static_cast<std::uint8_t>(data & mask)) & 1) != 0;
  switch (parity) {
    case Parity::kOdd:
      // Odd parity makes the number of ones, parity bit included, odd: data with two ones gets a
      // 1.
      return !oddOnes;
    case Parity::kEven:
      return oddOnes;
    case Parity::kMark:
      return true;
    case Parity::kSpace:
    case Parity::kNone:
      break;
  }
  return false;
}

}  // namespace sim
