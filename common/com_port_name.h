// The name of a COM port as every message writes it.
#pragma once

#include <cstdint>
#include <string>

// "COM2" for number 2.
std::string ComPortName(std::uint8_t number);
