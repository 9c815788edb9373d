// Commands 2 (Single) and 3 (Polute: fill), and the whole-memory write that
// Fill and Load share, with the messages of the verified writes and the
// progress line.
#pragma once

#include <cstdint>
#include <span>

#include "device/memory.h"
#include "input/operator_input.h"

// How Fill and Load write the memory: a scratchpad cycle for each byte, or
// one for each 32-byte page.
enum WriteMode : std::uint8_t { ByteWrites, PageWrites };

// Writes values into the whole memory, 0x0000 first, a byte or a page at a
// time, showing the progress under the name task and after each write what
// its read-back found. With echo, each value is shown before it is written,
// in the image file's layout, so that the messages of a write follow the
// values it wrote.
void WriteWholeMemory(std::span<const std::uint8_t, kMemorySize> values, WriteMode mode,
                      const char* task, bool echo);

// Command 2: asks for an address and a value and writes that one byte.
void WriteSingleByte(OperatorInput& input, std::uint16_t& enteredAddress,
                     std::uint8_t& currentValue);

// Command 3: asks for a value and writes it to every address of the memory.
void FillMemory(OperatorInput& input, std::uint8_t& currentValue, WriteMode mode = ByteWrites);
