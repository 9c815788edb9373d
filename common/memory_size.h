// The size of the device's data memory, addresses 0x0000 to 0x007F: what the
// device commands read and write and what an image file holds.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kMemorySize = 128;
