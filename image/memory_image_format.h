// The memory image file format: 128 hexadecimal values. Written as 8 lines of
// 16 two-digit lowercase values with CR LF line ends; read as any 128 numbers
// that "%x" accepts, whatever their layout.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr std::size_t kImageSize = 128;

using MemoryImage = std::array<std::uint8_t, kImageSize>;

// Reads the first 128 numbers of file, the low 8 bits of each. False when the
// file holds fewer or other text before the 128th, with the reason in problem.
bool ReadImageValues(std::FILE* file, MemoryImage& image, std::string& problem);

// What follows the value of address: a line feed after every 16th value, else a blank.
char ImageSeparator(std::uint16_t address);

// The same in a file: text mode where the format comes from writes each line feed as CR LF.
const char* ImageFileSeparator(std::uint16_t address);
