// The byte-stream seam: a serial port as an operating system's driver offers
// it (a built-in UART through the kernel, a USB-serial converter). Every
// exchange through a driver is a round trip, so the link on this seam sends a
// byte's eight slots in one write and then collects their eight echoes. Each
// executable links exactly one implementation (platforms/stream/: termios,
// the Win32 comm API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/received_byte.h"

// Opens COM port number (1 to 4) unless it is open and working; a port that
// failed since it was opened (a converter pulled out and plugged in again) is
// opened afresh. Returns the port's base address for the port line, 0 when it
// is absent. Why a port is absent or failed is said once on standard error.
std::uint16_t OpenSerialPort(std::uint8_t number);

// The base address of COM port number while it is open and working, else 0.
// Never opens a port.
std::uint16_t SerialPortBase(std::uint8_t number);

// 8N1 at bitRate, or at the nearest standard rate where the driver takes no
// other; DTR and RTS on, since they power the adapter. Bytes written before go
// out at the rate they were written at: the change waits for them.
void SetSerialLine(std::uint8_t number, std::uint32_t bitRate);

// Drops every byte received and not yet read.
void DiscardSerialInput(std::uint8_t number);

// Sends bytes in order, back to back, as one write where the driver allows.
void WriteSerialBytes(std::uint8_t number, std::span<const std::uint8_t> bytes);

// Fills into with the bytes received next, in order, and returns as soon as it
// is full, or once the tick count has advanced by limit since start (the link's
// own time limits), with how many bytes it holds.
std::size_t ReadSerialBytes(std::uint8_t number, std::span<ReceivedByte> into, std::uint32_t start,
                            std::uint32_t limit);

// The 18.2 Hz timer tick count since midnight, 0 to 0x1800AF, wrapping to 0
// (link/tick_count.h).
std::uint32_t ReadTickCount();
