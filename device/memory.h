// The device's memory function commands, and the menu commands Dump, Single
// and Polute built on them. The device is addressed with Skip ROM: one device
// is expected on the bus. Every transaction begins with its own reset.
#pragma once

#include <cstdint>

#include "input/operator_input.h"

// The byte the device sends for address, in a transaction of its own.
std::uint8_t ReadMemoryByte(std::uint16_t address);

// Reads the whole 128-byte memory in one transaction and prints it as eight
// rows of address, hexadecimal bytes and text.
void DumpMemory();

// Command 1: the identification line from a fresh ROM reading, then the dump.
void DumpDevice();

// Writes value through the scratchpad, prints a message for each difference
// the read-back finds, and has the device copy it into memory.
void WriteMemoryByte(std::uint16_t address, std::uint8_t value);

// Command 2: asks for an address and a value and writes that one byte.
void WriteSingleByte(OperatorInput& input, std::uint16_t& enteredAddress,
                     std::uint8_t& currentValue);

// Command 3: asks for a value and writes it to every address of the memory.
void FillMemory(OperatorInput& input, std::uint8_t& currentValue);
