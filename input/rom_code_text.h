// A ROM code as people write it: 16 hexadecimal digits in bus order, the
// bytes optionally separated by blanks, colons or dashes. Both owmem's
// --rom and owsim's device codes take this form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

using RomCodeBytes = std::array<std::uint8_t, 8>;

std::optional<RomCodeBytes> ParseRomCodeText(std::string_view text);
