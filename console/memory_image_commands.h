// Memory image files: 128 hexadecimal values, written by Save as 8 lines of 16
// two-digit lowercase values, read by Load as any 128 numbers "%x" accepts.
#pragma once

#include <cstdint>
#include <string>

#include "console/write_commands.h"
#include "input/operator_input.h"

// Command 4: asks for a file name, checks the file's first 128 values, then
// echoes and writes them address by address, or page by page.
void LoadMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue,
                     WriteMode mode);

// Command 5: asks for a file name and writes the memory into that file.
void SaveMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue);
