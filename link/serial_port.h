// The byte-stream seam: a serial port as an operating system's driver offers
// it (a built-in UART through the kernel, a USB-serial converter). Every
// exchange through a driver is a round trip, so the stream master sends all the
// slot bytes of a block in one write and then collects their echoes. Time
// on this seam is the monotonic clock's: a driver's latency is real time, and
// no tick count stands between a limit and the wait for it. Each executable
// links exactly one implementation (platforms/stream/: termios, the Win32 comm
// API).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "link/received_byte.h"

using SerialClock = std::chrono::steady_clock;
using SerialTime = SerialClock::time_point;

// COM1 to COM4 of the machine; every operation takes the port's number.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;

  // Opens COM port number (1 to 4) unless it is open and working; a port that
  // failed since it was opened (a converter pulled out and plugged in again)
  // is opened afresh. Returns the port's base address for the port line, 0
  // when it is absent. Why a port is absent or failed is said once on
  // standard error.
  virtual std::uint16_t Open(std::uint8_t number) = 0;

  // The base address of COM port number while it is open and working, else
  // 0. Never opens a port.
  virtual std::uint16_t Base(std::uint8_t number) const = 0;

  // 8N1 at bitRate, or at the nearest standard rate where the driver takes no
  // other; DTR and RTS on, since they power the adapter. Bytes written before
  // go out at the rate they were written at: the change waits for them.
  virtual void SetLine(std::uint8_t number, std::uint32_t bitRate) = 0;

  // A break: the line held low for longer than a frame, once what was
  // written has gone out. A line that carries none (a pseudo-terminal) takes
  // it as done.
  virtual void SendBreak(std::uint8_t number) = 0;

  // Drops every byte received and not yet read.
  virtual void DiscardInput(std::uint8_t number) = 0;

  // Sends bytes in order, back to back, as one write where the driver allows.
  virtual void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) = 0;

  // Fills into with the bytes received next, in order, and returns as soon as
  // it is full, or once Now() has reached deadline, with how many it holds.
  virtual std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into,
                           SerialTime deadline) = 0;

  // Says once, where the port's absence or failure is said, what is wrong
  // with what answers on an open port ("no active adapter answers"); said
  // again only once the port has been opened afresh or something else was
  // said in between.
  virtual void ReportTrouble(std::uint8_t number, const std::string& trouble) = 0;

  // The clock that deadlines are read against.
  virtual SerialTime Now() const = 0;
};

// The machine's COM table, defined once by each stream platform.
SerialPorts& SystemSerialPorts();
