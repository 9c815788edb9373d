// The memory image file format: 128 hexadecimal values. Written as 8 lines of
// 16 two-digit lowercase values with CR LF line ends; read as any 128 numbers
// that "%x" accepts, whatever their layout.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>

#include "common/memory_size.h"

// One value for each address of the device's memory.
using MemoryImage = std::array<std::uint8_t, kMemorySize>;

// Reads the first 128 numbers of file, the low 8 bits of each, each one whole
// word of the file. False when the file holds fewer or other text before the
// 128th (a word that is not one whole number is such text), with the reason
// in problem.
bool ReadImageValues(std::FILE* file, MemoryImage& image, std::string& problem);

// Writes the 128 values in the file's layout, valueAt giving the value of
// each address in turn. Every address is asked for, even after a write has
// failed; the result is the failure of the first write that failed, or an
// empty code (a full disk may show only when the file is closed).
std::error_code WriteImageValues(std::FILE* file,
                                 const std::function<std::uint8_t(std::uint16_t)>& valueAt);

// What follows the value of address on the console: a line feed after every
// 16th value, else a blank.
char ImageSeparator(std::uint16_t address);
