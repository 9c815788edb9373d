// How a test failure shows a received byte: its value and its mark.
#pragma once

#include <ostream>

#include "link/received_byte.h"

inline void PrintTo(const ReceivedByte& byte, std::ostream* out) {
  *out << std::hex << unsigned{byte.value} << (byte.framingErrorOrBreak ? " FE/BI" : "");
}
