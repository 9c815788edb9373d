// The byte-stream seam on the Win32 comm API: COM1 to COM4 are the ports of
// those names, or the port that OWMEM_COMn names (COM7, say), each held as one
// ComPort.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "platforms/stream/win32/com_port.h"

namespace {

using win32_platform::ComPort;

constexpr std::uint8_t kPorts = 4;
// Windows does not tell a port's I/O address: the port line shows the
// conventional base of the COM number.
constexpr std::array<std::uint16_t, kPorts> kConventionalBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

std::string OwnName(std::uint8_t number) {
  return "COM" + std::to_string(number);
}

// OWMEM_COMn when set and not empty, else COMn.
std::string PortName(std::uint8_t number) {
  const std::string variable = "OWMEM_" + OwnName(number);
  const char* value = std::getenv(variable.c_str());
  return value != nullptr && *value != '\0' ? value : OwnName(number);
}

// A port's name in the device namespace, where COM10 and above exist too; a
// name already given there is taken as it is.
std::string DevicePath(const std::string& name) {
  return name.starts_with("\\\\") ? name : "\\\\.\\" + name;
}

class Win32SerialPorts : public SerialPorts {
 public:
  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  void SetLine(std::uint8_t number, std::uint32_t bitRate) override;
  void DiscardInput(std::uint8_t number) override;
  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) override;
  SerialTime Now() const override { return SerialClock::now(); }

 private:
  struct Entry {
    std::string name;  // as last opened
    std::unique_ptr<ComPort> port;
    std::string lastReport;
  };

  Entry* Find(std::uint8_t number);
  const Entry* Find(std::uint8_t number) const;
  // The port of a number open and working, or null.
  ComPort* Working(std::uint8_t number) const;
  void Report(Entry& entry, std::uint8_t number, const std::string& reason);
  void ReportFailure(std::uint8_t number);

  std::array<Entry, kPorts> entries_;
};

Win32SerialPorts::Entry* Win32SerialPorts::Find(std::uint8_t number) {
  return number >= 1 && number <= kPorts ? &entries_[number - 1U] : nullptr;
}

const Win32SerialPorts::Entry* Win32SerialPorts::Find(std::uint8_t number) const {
  return number >= 1 && number <= kPorts ? &entries_[number - 1U] : nullptr;
}

ComPort* Win32SerialPorts::Working(std::uint8_t number) const {
  const Entry* entry = Find(number);
  return entry != nullptr && entry->port && entry->port->Failure().empty() ? entry->port.get()
                                                                           : nullptr;
}

// "COM2: reason", or "COM2: COM7: reason" for a port named in the
// environment; said once: the same line again for the same port is left out.
void Win32SerialPorts::Report(Entry& entry, std::uint8_t number, const std::string& reason) {
  std::string line = OwnName(number) + ": ";
  if (entry.name != OwnName(number)) {
    line += entry.name + ": ";
  }
  line += reason;
  if (line != entry.lastReport) {
    std::fprintf(stderr, "%s\n", line.c_str());
    entry.lastReport = std::move(line);
  }
}

void Win32SerialPorts::ReportFailure(std::uint8_t number) {
  Entry& entry = *Find(number);
  if (entry.port && !entry.port->Failure().empty()) {
    Report(entry, number, entry.port->Failure());
  }
}

// A port that failed is closed and opened afresh: a converter pulled out and
// plugged in again comes back.
std::uint16_t Win32SerialPorts::Open(std::uint8_t number) {
  Entry* entry = Find(number);
  if (entry == nullptr) {
    return 0;
  }
  if (Working(number) != nullptr) {
    return kConventionalBases[number - 1U];
  }
  entry->port.reset();
  entry->name = PortName(number);
  std::string absentReason;
  entry->port = ComPort::Open(DevicePath(entry->name), absentReason);
  if (!entry->port) {
    Report(*entry, number, absentReason);
    return 0;
  }
  entry->lastReport.clear();
  return kConventionalBases[number - 1U];
}

std::uint16_t Win32SerialPorts::Base(std::uint8_t number) const {
  return Working(number) != nullptr ? kConventionalBases[number - 1U] : 0;
}

void Win32SerialPorts::SetLine(std::uint8_t number, std::uint32_t bitRate) {
  if (ComPort* port = Working(number)) {
    port->SetLine(bitRate);
    ReportFailure(number);
  }
}

void Win32SerialPorts::DiscardInput(std::uint8_t number) {
  if (ComPort* port = Working(number)) {
    port->DiscardInput();
    ReportFailure(number);
  }
}

void Win32SerialPorts::Write(std::uint8_t number, std::span<const std::uint8_t> bytes) {
  if (ComPort* port = Working(number)) {
    port->Write(bytes);
    ReportFailure(number);
  }
}

std::size_t Win32SerialPorts::Read(std::uint8_t number, std::span<ReceivedByte> into,
                                   SerialTime deadline) {
  ComPort* port = Working(number);
  if (port == nullptr) {
    return 0;
  }
  const std::size_t count = port->Read(into, deadline);
  ReportFailure(number);
  return count;
}

}  // namespace

// Ended with the program, which closes every port.
SerialPorts& SystemSerialPorts() {
  static Win32SerialPorts ports;
  return ports;
}
