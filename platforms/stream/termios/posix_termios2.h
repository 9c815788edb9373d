// Line settings through the kernel's termios2, the one interface that carries
// any bit rate (10 473 bit/s for the reset is not a standard rate). Kept apart
// because its header cannot share a translation unit with <termios.h>.
#pragma once

#include <cstdint>

namespace serial {

// Puts the terminal into raw 8N1 at bitRate: no echo, no signals, no flow
// control or character translation, receiver on, modem lines not waited for,
// framing errors and breaks marked with PARMRK. Where the driver refuses a
// custom rate, the nearest standard rate is used. Returns 0 or an errno value.
int SetRawLine(int fd, std::uint32_t bitRate);

// The bit rate the terminal sends at, custom rates included; on the master of
// a pseudo-terminal, the rate its slave is set to. Returns 0 or an errno value.
int ReadOutputRate(int fd, std::uint32_t& bitRate);

// The standard rate (the Bnnn set) nearest to bitRate.
std::uint32_t NearestStandardRate(std::uint32_t bitRate);

}  // namespace serial
