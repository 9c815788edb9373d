// The line both links print when a port has been set up.
#pragma once

#include <cstdint>

// "COM port #n at 0x2f8" for the selected port and its base address.
void PrintPortLine(std::uint16_t base);
