// The device's memory function commands, and the menu commands Dump, Single
// and Polute built on them. The link addresses the device (Skip ROM, or Match
// ROM for a chosen one). Every transaction begins with its own reset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "input/operator_input.h"

// The memory holds addresses 0x0000 to 0x007F, in four pages of 32 bytes,
// each as big as the device's scratchpad.
inline constexpr std::uint16_t kMemorySize = 128;
inline constexpr std::uint16_t kPageSize = 32;

// How Fill and Load write the memory: a scratchpad cycle for each byte, or
// one for each 32-byte page.
enum WriteMode : std::uint8_t { ByteWrites, PageWrites };

using MemoryContents = std::array<std::uint8_t, kMemorySize>;

// Fills memory with the bytes the device sends from address first on, in one
// transaction: the device moves on by itself after each byte read.
void ReadMemory(std::uint16_t first, std::span<std::uint8_t> memory);

// Reads the whole 128-byte memory in one transaction and prints it as eight
// rows of address, hexadecimal bytes and text.
void DumpMemory();

// Command 1: the identification line from a fresh ROM reading, then the dump.
void DumpDevice();

// Writes value through the scratchpad, prints a message for each difference
// the read-back finds, and has the device copy it into memory.
void WriteMemoryByte(std::uint16_t address, std::uint8_t value);

// Writes the 32 bytes of the page at pageAddress (a multiple of 32) in one
// scratchpad cycle: write, read back and compare, copy, and a look at whether
// the device accepted the copy. A page whose read-back differs is not copied;
// a page that fails either way is written again, three times in all. Prints,
// after the last attempt, the messages of what that attempt found.
void WriteMemoryPage(std::uint16_t pageAddress, std::span<const std::uint8_t, kPageSize> values);

// Called before each write of the whole-memory write below, with the address
// of the first byte it writes and how many bytes it writes (1 or a page).
using BeforeWrite = std::function<void(std::uint16_t first, std::uint16_t count)>;

// Writes values into the whole memory, 0x0000 first, a byte or a page at a
// time, showing the progress under the name task.
void WriteWholeMemory(std::span<const std::uint8_t, kMemorySize> values, WriteMode mode,
                      const char* task, const BeforeWrite& beforeWrite);

// Command 2: asks for an address and a value and writes that one byte.
void WriteSingleByte(OperatorInput& input, std::uint16_t& enteredAddress,
                     std::uint8_t& currentValue);

// Command 3: asks for a value and writes it to every address of the memory.
void FillMemory(OperatorInput& input, std::uint8_t& currentValue, WriteMode mode = ByteWrites);
