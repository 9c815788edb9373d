// The number syntax of the formatted-input conversions "%x" and "%d", shared by
// operator input and memory image files. A source offers Peek() (the next
// character or EOF, without taking it) and Advance().
#pragma once

#include <cstdint>
#include <cstdio>

inline bool IsWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of c as a digit in base 10 or 16, or -1.
inline int DigitValue(int c, unsigned base) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (base == 16 && c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (base == 16 && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reads an optional sign, for base 16 an optional 0x prefix, and the digits,
// stopping at the first character that is not a digit, which stays unread.
// The value wraps modulo 2^32, so that a narrower target keeps the low bits.
// False when there is no digit; value is then left as it was.
template <typename Source>
bool ScanNumber(Source& source, unsigned base, std::uint32_t& value) {
  int c = source.Peek();
  const bool negative = c == '-';
  if (c == '+' || c == '-') {
    source.Advance();
    c = source.Peek();
  }
  bool anyDigit = false;
  if (base == 16 && c == '0') {
    anyDigit = true;
    source.Advance();
    c = source.Peek();
    if (c == 'x' || c == 'X') {
      source.Advance();
      c = source.Peek();
    }
  }
  std::uint32_t magnitude = 0;
  for (int digit = DigitValue(c, base); digit >= 0; digit = DigitValue(c, base)) {
    magnitude = magnitude * base + static_cast<std::uint32_t>(digit);
    anyDigit = true;
    source.Advance();
    c = source.Peek();
  }
  if (!anyDigit) {
    return false;
  }
  value = negative ? 0U - magnitude : magnitude;
  return true;
}
