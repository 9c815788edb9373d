#include "input/rom_code_text.h"

#include "input/number_scan.h"

std::optional<RomCodeBytes> ParseRomCodeText(std::string_view text) {
  RomCodeBytes code{};
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ' || c == ':' || c == '-') {
      continue;
    }
    const int value = DigitValue(c, 16);
    if (value < 0 || digits == 2 * code.size()) {
      return std::nullopt;
    }
    std::uint8_t& byte = code[digits / 2];
    byte = static_cast<std::uint8_t>(byte << 4 | value);
    ++digits;
  }
  if (digits != 2 * code.size()) {
    return std::nullopt;
  }
  return code;
}
