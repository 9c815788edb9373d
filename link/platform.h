// The platform seam: the only four operations through which the program reaches
// the serial hardware and the BIOS data. Everything above this header is the
// same on every platform; each executable links exactly one implementation
// (platforms/register/: the simulated PC, port I/O).
#pragma once

#include <cstdint>

// Writes one 8250 register at I/O port base + offset. Writes take effect at
// once and in the order in which they are made.
void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value);

// Reads one 8250 register with its side effects: reading RBR takes the received
// byte and clears DR, reading LSR clears OE, FE and BI.
std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset);

// The base address recorded for COM port number (1 to 4); 0 when there is none.
std::uint16_t ReadComPortBase(std::uint8_t number);

// The 18.2 Hz timer tick count since midnight, 0 to 0x1800AF, wrapping to 0.
// Every reading is one consistent value.
std::uint32_t ReadTickCount();
