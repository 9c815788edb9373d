// Search ROM: how a master finds the code of every device on one bus. Each
// pass walks the 64 ROM bits, least significant first; for each it reads the
// bit of every device still in the pass and then its complement (the line is
// wired-AND, so devices that disagree both read 0) and writes the direction
// to go on with; a device whose bit differs from the direction leaves the
// pass until the next reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/echo.h"
#include "link/link.h"
#include "link/rom_commands.h"

inline constexpr std::size_t kRomBits = 64;

// Bit n of a code in bus order is bit n % 8 of byte n / 8.
inline bool RomBit(const RomCode& code, std::size_t bit) {
  return ((static_cast<unsigned>(code[bit / 8]) >> (bit % 8)) & 1U) != 0;
}

inline void SetRomBit(RomCode& code, std::size_t bit, bool value) {
  const auto mask = static_cast<std::uint8_t>(1U << (bit % 8));
  code[bit / 8] = static_cast<std::uint8_t>(value ? code[bit / 8] | mask : code[bit / 8] & ~mask);
}

// What one pass found. Where the bit and its complement read alike (0 and 0:
// devices disagree; 1 and 1: none answered), a fork, the pass wrote the
// direction it was given for that bit where both read 0, and 1 where both
// read 1; elsewhere the bit read. The directions written are the code of the
// device the pass ended on.
// What came back goes in the tally of exchanges as any other does: the
// reset, and the bytes that followed it (a slot byte each on a UART that
// shapes the slots; a command or data byte each on a chip that makes them).
struct SearchPass {
  ResetResult reset = NoPresence;  // only a presence makes the rest mean anything
  RomCode code{};                  // the direction written for each bit
  RomCode forks{};                 // 1 where the bit and its complement read alike
  ResetAnswer resetAnswer{};       // what came back for the reset
  std::size_t bytes = 0;           // the bytes exchanged after the reset
  std::size_t answered = 0;        // how many of them got their answers in time
};

// The direction of one bit from its two reads and the choice for a fork.
inline bool SearchDirection(bool bit, bool complement, bool choice) {
  return bit || (bit == complement && choice);
}

// The CRC of the first seven bytes of a code, which its eighth byte carries
// (polynomial x^8 + x^5 + x^4 + 1, least significant bit first).
std::uint8_t RomCrc(std::span<const std::uint8_t> bytes);

// Whether the code's eighth byte is the CRC of its first seven.
bool RomCrcFits(const RomCode& code);

// The choices for the pass after pass: the directions it took below its
// highest fork where it went 0, 1 there, and 0 above, so that passes walk
// the devices' codes as a tree, one device each. Nothing when it went 1 at
// every fork: every code has been found.
std::optional<RomCode> NextSearchChoices(const SearchPass& pass);
