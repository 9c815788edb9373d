// What each operating system provides under the COM table: a serial device
// opened by its name, and the few facts about names that only the system
// knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/received_byte.h"
#include "link/serial_port.h"

namespace stream_platform {

// One serial device held for owmem alone until it is destroyed.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Why the device stopped working (unplugged, hung up), in one text per
  // fault; empty while it works. A device that failed does nothing more: it
  // reads as a silent line.
  virtual const std::string& Failure() const = 0;

  // 8N1 at bitRate once what was written has gone out, DTR and RTS on; where
  // the driver refuses the rate or keeps another, the nearest standard rate.
  virtual void SetLine(std::uint32_t bitRate) = 0;
  // Holds the line low for longer than a frame, once what was written has
  // gone out.
  virtual void SendBreak() = 0;
  virtual void DiscardInput() = 0;
  // All of bytes, in order, as one write where the driver allows.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Fills into with the bytes received next and returns as soon as it is
  // full, or at deadline, with how many it holds.
  virtual std::size_t Read(std::span<ReceivedByte> into, SerialTime deadline) = 0;
};

// What opening a device found: the device, or why the port is absent.
struct OpenedDevice {
  std::unique_ptr<SerialDevice> device;
  std::string absentReason;        // empty when the device is open
  std::uint16_t kernelIoPort = 0;  // the I/O port the system reports, 0 when none
};

class SerialSystem {
 public:
  virtual ~SerialSystem() = default;

  // The device COM port number stands for unless OWMEM_COMn names another:
  // /dev/ttyS1, COM2.
  virtual std::string DefaultDevice(std::uint8_t number) const = 0;
  // Whether the system writes its console to the device of that name; never
  // where the system has no serial console.
  virtual bool IsSystemConsole(const std::string& name) const = 0;
  // Whether two names lead to one device.
  virtual bool NameOneDevice(const std::string& first, const std::string& second) const = 0;
  virtual OpenedDevice Open(const std::string& name) = 0;
};

}  // namespace stream_platform
