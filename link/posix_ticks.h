// The BIOS timer tick count, made from a monotonic clock reading.
#pragma once

#include <cstdint>

namespace serial {

// The 8254's 1 193 182 Hz input divided by 65 536, counted from the clock's
// zero and wrapping at midnight's count, 0x1800B0: the link measures only
// elapsed ticks, across the wrap too.
std::uint32_t TickCountAt(std::uint64_t seconds, std::uint32_t nanoseconds);

}  // namespace serial
