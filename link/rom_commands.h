// The bytes every device on the bus understands: the ROM function commands,
// and the byte sent to read one (eight read slots).
#pragma once

#include <cstdint>

namespace command {

inline constexpr std::uint8_t kReadRom = 0x33;
inline constexpr std::uint8_t kSkipRom = 0xCC;
inline constexpr std::uint8_t kMatchRom = 0x55;
inline constexpr std::uint8_t kSearchRom = 0xF0;

inline constexpr std::uint8_t kReadSlots = 0xFF;

}  // namespace command
