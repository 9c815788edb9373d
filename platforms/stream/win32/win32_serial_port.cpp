// The byte-stream seam on the Win32 comm API: COM1 to COM4 are the ports of
// those names, or the port that OWMEM_COMn names (COM7, say), each held as one
// ComPort.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/serial_port.h"
#include "link/tick_count.h"
#include "platforms/stream/win32/com_port.h"
#include "platforms/stream/win32/performance_clock.h"

namespace {

using win32_platform::ComPort;

constexpr std::uint8_t kPorts = 4;
// Windows does not tell a port's I/O address: the port line shows the
// conventional base of the COM number.
constexpr std::array<std::uint16_t, kPorts> kConventionalBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

struct Entry {
  std::string name;  // as last opened
  std::unique_ptr<ComPort> port;
  std::string lastReport;
};

// Ended with the program, which closes every port.
std::array<Entry, kPorts> entries;

Entry* Find(std::uint8_t number) {
  return number >= 1 && number <= kPorts ? &entries[number - 1U] : nullptr;
}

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

ComPort* Working(std::uint8_t number) {
  Entry* entry = Find(number);
  return entry != nullptr && entry->port && entry->port->Failure().empty() ? entry->port.get()
                                                                           : nullptr;
}

// "COM2: reason", or "COM2: COM7: reason" for a port named in the
// environment; said once: the same line again for the same port is left out.
void Report(Entry& entry, std::uint8_t number, const std::string& reason) {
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

void ReportFailure(std::uint8_t number) {
  Entry& entry = *Find(number);
  if (entry.port && !entry.port->Failure().empty()) {
    Report(entry, number, entry.port->Failure());
  }
}

std::uint32_t TickCountAt(ticks::ClockTime time) {
  return ticks::TickCountAt(time.seconds, time.nanoseconds);
}

std::uint32_t MillisecondsLeft(std::uint32_t start, std::uint32_t limit) {
  const ticks::ClockTime now = win32_platform::PerformanceCounterNow();
  const std::uint32_t elapsed = TicksBetween(start, TickCountAt(now));
  return elapsed >= limit ? 0 : win32_platform::MillisecondsUntilTicksAdvance(now, limit - elapsed);
}

}  // namespace

// A port that failed is closed and opened afresh: a converter pulled out and
// plugged in again comes back.
std::uint16_t OpenSerialPort(std::uint8_t number) {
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

std::uint16_t SerialPortBase(std::uint8_t number) {
  return Working(number) != nullptr ? kConventionalBases[number - 1U] : 0;
}

void SetSerialLine(std::uint8_t number, std::uint32_t bitRate) {
  if (ComPort* port = Working(number)) {
    port->SetLine(bitRate);
    ReportFailure(number);
  }
}

void DiscardSerialInput(std::uint8_t number) {
  if (ComPort* port = Working(number)) {
    port->DiscardInput();
    ReportFailure(number);
  }
}

void WriteSerialBytes(std::uint8_t number, std::span<const std::uint8_t> bytes) {
  if (ComPort* port = Working(number)) {
    port->Write(bytes);
    ReportFailure(number);
  }
}

std::size_t ReadSerialBytes(std::uint8_t number, std::span<ReceivedByte> into, std::uint32_t start,
                            std::uint32_t limit) {
  ComPort* port = Working(number);
  if (port == nullptr) {
    return 0;
  }
  const std::size_t count = port->Read(into, [&] { return MillisecondsLeft(start, limit); });
  ReportFailure(number);
  return count;
}

std::uint32_t ReadTickCount() {
  return TickCountAt(win32_platform::PerformanceCounterNow());
}
