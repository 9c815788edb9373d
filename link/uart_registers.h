// The 8250 register set as the data sheet names it: offsets from the port's
// base address and the bits the link uses.
#pragma once

#include <cstdint>

#include "link/line_facts.h"

namespace uart {

// Register offsets. RBR/THR and IER double as the divisor latch while DLAB is set.
inline constexpr std::uint8_t kRbr = 0;  // receiver buffer (read)
inline constexpr std::uint8_t kThr = 0;  // transmitter holding (write)
inline constexpr std::uint8_t kDll = 0;  // divisor latch, low byte
inline constexpr std::uint8_t kIer = 1;  // interrupt enable
inline constexpr std::uint8_t kDlm = 1;  // divisor latch, high byte
inline constexpr std::uint8_t kLcr = 3;  // line control
inline constexpr std::uint8_t kMcr = 4;  // modem control
inline constexpr std::uint8_t kLsr = 5;  // line status

// Line control values.
inline constexpr std::uint8_t kLcrDlab = 0x80;         // divisor latch access
inline constexpr std::uint8_t kLcrWordLength8 = 0x03;  // 8 data bits, 1 stop bit, no parity

// Modem control bits.
inline constexpr std::uint8_t kMcrDtr = 0x01;
inline constexpr std::uint8_t kMcrRts = 0x02;

// Line status bits.
inline constexpr std::uint8_t kLsrDr = 0x01;    // data ready
inline constexpr std::uint8_t kLsrOe = 0x02;    // overrun error
inline constexpr std::uint8_t kLsrFe = 0x08;    // framing error
inline constexpr std::uint8_t kLsrBi = 0x10;    // break interrupt
inline constexpr std::uint8_t kLsrThre = 0x20;  // transmitter holding register empty
inline constexpr std::uint8_t kLsrTemt = 0x40;  // transmitter empty

// Divisors of the 115 200 bit/s base rate.
inline constexpr std::uint32_t kBaseRate = 115'200;
inline constexpr std::uint8_t kDivisorSlotRate = 1;    // 115 200 bit/s: one time slot a byte
inline constexpr std::uint8_t kDivisorResetRate = 11;  // 10 473 bit/s: reset and presence

// The rate a divisor gives, to the nearest bit per second.
constexpr std::uint32_t RateOfDivisor(std::uint8_t divisor) {
  return (kBaseRate + divisor / 2U) / divisor;
}

// A UART on the PC's bus and one behind a driver shape the same pulses.
static_assert(RateOfDivisor(kDivisorSlotRate) == line::kSlotRate);
static_assert(RateOfDivisor(kDivisorResetRate) == line::kResetRate);

}  // namespace uart
