// The messages of the verified writes as the operator reads them, spelt out
// here so that a changed text fails the tests.
#pragma once

#include <string>

inline const std::string kLow = "Error: Invalid LOW address return\n";
inline const std::string kHigh = "Error: Invalid HIGH address return\n";
inline const std::string kOverflow = "Error: Overflow\n";
inline const std::string kData = "Invalid data returned\n";
