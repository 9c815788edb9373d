// Command 1 (Dump): the identification line of the device's ROM code and the
// whole memory as eight rows of address, hexadecimal bytes and text.
#pragma once

#include "device/memory.h"
#include "link/link.h"

// "Device ID: 8, Serial number: 78563412, CRC: 0xF1": the family code, bytes 1
// to 4 of the serial number (byte 1 least significant) and the CRC. Start-up
// shows it too.
void PrintRomLine(const RomCode& code);

// The eight rows of the dump, each after a line break, and a line break.
void PrintDump(const MemoryContents& memory);

// Command 1: the identification line from a fresh ROM reading, then the
// memory, read whole before a row is printed, and the reset that ends the
// reading.
void DumpDevice();
