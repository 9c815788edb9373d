#include "platforms/stream/com_table.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/com_port_name.h"
#include "progress/progress_line.h"

namespace stream_platform {

namespace {

constexpr std::array<std::uint16_t, ComTable::kPorts> kConventionalBases = {0x3F8, 0x2F8, 0x3E8,
                                                                            0x2E8};

// The conventional base of COMn on a PC, shown where the system reports no
// I/O port.
std::uint16_t ConventionalBase(std::uint8_t number) {
  return kConventionalBases.at(static_cast<std::size_t>(number - 1));
}

std::string Variable(std::uint8_t number) {
  return "OWMEM_" + ComPortName(number);
}

// A port may fail while a Fill or a Load shows its progress.
void ReportOnStandardError(const std::string& line) {
  EraseProgress();
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

ComTable::ComTable(SerialSystem& system)
    : ComTable(
          system, [](const char* name) { return std::getenv(name); }, ReportOnStandardError) {}

ComTable::ComTable(SerialSystem& system, Environment environment, Reporter reporter)
    : system_(system), environment_(std::move(environment)), reporter_(std::move(reporter)) {}

bool ComTable::IsNamed(std::uint8_t number) const {
  const char* value = environment_(Variable(number).c_str());
  return value != nullptr && *value != '\0';
}

std::string ComTable::DeviceName(std::uint8_t number) const {
  return IsNamed(number) ? environment_(Variable(number).c_str()) : system_.DefaultDevice(number);
}

ComTable::Entry* ComTable::Find(std::uint8_t number) {
  return number >= 1 && number <= kPorts ? &entries_[static_cast<std::size_t>(number - 1)]
                                         : nullptr;
}

const ComTable::Entry* ComTable::Find(std::uint8_t number) const {
  return number >= 1 && number <= kPorts ? &entries_[static_cast<std::size_t>(number - 1)]
                                         : nullptr;
}

// A port that failed is let go (put back as found) and opened afresh: a
// converter unplugged and plugged in again comes back.
std::uint16_t ComTable::Open(std::uint8_t number) {
  Entry* entry = Find(number);
  if (entry == nullptr) {
    return 0;
  }
  if (Working(number) != nullptr) {
    return entry->base;
  }
  entry->device.reset();
  entry->base = 0;
  entry->name = DeviceName(number);
  // Only the port that a number stands for by default: a device named in the
  // environment is used as named.
  if (!IsNamed(number) && system_.IsSystemConsole(entry->name)) {
    Report(number, "the system console; to use it anyway, name it in " + Variable(number));
    return 0;
  }
  // A device is one port: opened a second time it would be "in use" by owmem itself.
  if (const std::uint8_t other = NumberOpenOn(entry->name); other != 0) {
    Report(number, "the same device as " + ComPortName(other));
    return 0;
  }
  return Admit(number, system_.Open(entry->name));
}

// The device opened becomes the port unless it is absent, or its base is
// another port's already.
std::uint16_t ComTable::Admit(std::uint8_t number, OpenedDevice opened) {
  if (!opened.device) {
    Report(number, opened.absentReason);
    return 0;
  }
  const std::uint16_t base =
      opened.kernelIoPort != 0 ? opened.kernelIoPort : ConventionalBase(number);
  if (const std::uint8_t other = NumberAt(base); other != 0) {
    char hexBase[8];
    std::snprintf(hexBase, sizeof hexBase, "0x%x", base);
    Report(number, "its base " + std::string(hexBase) + " is already " + ComPortName(other) + "'s");
    return 0;
  }
  Entry& entry = *Find(number);
  entry.device = std::move(opened.device);
  entry.base = base;
  // What was said about the port before is over: lost again, it is said again.
  entry.lastReport.clear();
  return base;
}

std::uint16_t ComTable::Base(std::uint8_t number) const {
  return Working(number) != nullptr ? Find(number)->base : 0;
}

SerialDevice* ComTable::Working(std::uint8_t number) const {
  const Entry* entry = Find(number);
  return entry != nullptr && entry->device && entry->device->Failure().empty() ? entry->device.get()
                                                                               : nullptr;
}

std::uint8_t ComTable::NumberOpenOn(const std::string& name) const {
  for (std::uint8_t number = 1; number <= kPorts; ++number) {
    if (Base(number) != 0 && system_.NameOneDevice(Find(number)->name, name)) {
      return number;
    }
  }
  return 0;
}

std::uint8_t ComTable::NumberAt(std::uint16_t base) const {
  for (std::uint8_t number = 1; number <= kPorts; ++number) {
    if (Base(number) == base) {
      return number;
    }
  }
  return 0;
}

void ComTable::SetLine(std::uint8_t number, std::uint32_t bitRate) {
  if (SerialDevice* device = Working(number)) {
    device->SetLine(bitRate);
    ReportFailure(number);
  }
}

void ComTable::SendBreak(std::uint8_t number) {
  if (SerialDevice* device = Working(number)) {
    device->SendBreak();
    ReportFailure(number);
  }
}

void ComTable::DiscardInput(std::uint8_t number) {
  if (SerialDevice* device = Working(number)) {
    device->DiscardInput();
    ReportFailure(number);
  }
}

void ComTable::Write(std::uint8_t number, std::span<const std::uint8_t> bytes) {
  if (SerialDevice* device = Working(number)) {
    device->Write(bytes);
    ReportFailure(number);
  }
}

std::size_t ComTable::Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) {
  SerialDevice* device = Working(number);
  if (device == nullptr) {
    return 0;
  }
  const std::size_t count = device->Read(into, deadline);
  ReportFailure(number);
  return count;
}

void ComTable::ReportTrouble(std::uint8_t number, const std::string& trouble) {
  if (Working(number) != nullptr) {
    Report(number, trouble);
  }
}

SerialTime ComTable::Now() const {
  return SerialClock::now();
}

// "COM2: /dev/ttyS1: reason", "COM2: COM7: reason", or "COM2: reason" where
// the port's default device has its own name (Windows); said once: the same
// line again for the same port, absent or failed as before, is left out.
void ComTable::Report(std::uint8_t number, const std::string& reason) {
  Entry& entry = *Find(number);
  std::string line = ComPortName(number) + ": ";
  if (entry.name != ComPortName(number) || system_.DefaultDevice(number) != entry.name) {
    line += entry.name + ": ";
  }
  line += reason;
  if (line != entry.lastReport) {
    reporter_(line);
    entry.lastReport = std::move(line);
  }
}

void ComTable::ReportFailure(std::uint8_t number) {
  const Entry& entry = *Find(number);
  if (!entry.device->Failure().empty()) {
    Report(number, entry.device->Failure());
  }
}

}  // namespace stream_platform
