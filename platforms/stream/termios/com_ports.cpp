/*
 * Maps COM numbers to serial devices and passes line settings, writes and reads on to them. Open
 * picks the path, refuses a console or a device already in use, opens it and settles the base;
 * only then does the entry hold a device. The other operations reach the device through Working,
 * which gives null once it has failed, so a lost port acts as a silent one until Open is called
 * again. Faults are collected after each device call and go through Report, which drops repeats.
 */
#include "platforms/stream/termios/com_ports.h"

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <utility>

namespace termios_platform {

namespace {

constexpr std::array<std::uint16_t, ComPorts::kPorts> kConventionalBases = {0x3F8, 0x2F8, 0x3E8,
                                                                            0x2E8};

std::string Variable(std::uint8_t number) {
  return "OWMEM_COM" + std::to_string(number);
}

// Device names count from 0, so COM1 is ttyS0 and COM4 is ttyS3.
std::string DefaultDeviceName(std::uint8_t number) {
  return "ttyS" + std::to_string(number - 1);
}

// Each line of the list begins with a console's device name.
bool ListsDevice(const std::string& consoles, const std::string& name) {
  std::istringstream lines(consoles);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    // The whole first field is compared, so ttyS1 does not match ttyS10; a blank line yields no
    // field and is passed over.
    if (fields >> first && first == name) {
      return true;
    }
  }
  return false;
}

// Two names of one device: the same path, or two paths (a link, say) to one file.
bool NameOneDevice(const std::string& first, const std::string& second) {
  // With an error code, equivalent returns false for a path that does not exist instead of
  // throwing.
  std::error_code error;
  return first == second || std::filesystem::equivalent(first, second, error);
}

}  // namespace

ComPorts::ComPorts(Environment environment, Opener opener, ConsoleList consoles, Reporter reporter)
    : environment_(std::move(environment)),
      opener_(std::move(opener)),
      consoles_(std::move(consoles)),
      reporter_(std::move(reporter)) {}

std::string ComPorts::DevicePath(std::uint8_t number) const {
  const char* value = environment_(Variable(number).c_str());
  if (value != nullptr && *value != '\0') {
    return value;
  }
  return "/dev/" + DefaultDeviceName(number);
}

// The number must be 1 to 4; for 0 the index becomes huge and at() throws.
std::uint16_t ComPorts::ConventionalBase(std::uint8_t number) {
  return kConventionalBases.at(static_cast<std::size_t>(number - 1));
}

ComPorts::Entry* ComPorts::Find(std::uint8_t number) {
  return number >= 1 && number <= kPorts ? &entries_[static_cast<std::size_t>(number - 1)]
                                         : nullptr;
}

const ComPorts::Entry* ComPorts::Find(std::uint8_t number) const {
  return number >= 1 && number <= kPorts ? &entries_[static_cast<std::size_t>(number - 1)]
                                         : nullptr;
}

// A port that failed is let go (put back as found) and opened afresh: a
// converter unplugged and plugged in again comes back.
std::uint16_t ComPorts::Open(std::uint8_t number) {
  Entry* entry = Find(number);
  if (entry == nullptr) {
    return 0;
  }
  if (Working(number) != nullptr) {
    return entry->base;
  }
  // The old device is released before the opener runs, because it is held exclusively and the same
  // path may be opened again below.
  entry->device.reset();
  entry->base = 0;
  // Set before the checks, since Report prints it. The environment is consulted again at each
  // fresh attempt.
  entry->path = DevicePath(number);
  if (IsSystemConsole(number)) {
    Report(number, "the system console; to use it anyway, name it in " + Variable(number));
    return 0;
  }
  // This entry's device is already gone, so its own Base is 0 and it cannot be found as its own
  // duplicate.
  if (const std::uint8_t other = NumberOpenOn(entry->path); other != 0) {
    Report(number, "the same device as COM" + std::to_string(other));
    return 0;
  }
  OpenedDevice opened = opener_(entry->path);
  if (!opened.device) {
    Report(number, opened.absentReason);
    return 0;
  }
  // The fallback can collide: if the system reports 0x2F8 for COM1, a converter on COM2 without an
  // I/O port would also get 0x2F8 and is refused below.
  const std::uint16_t base =
      opened.kernelIoPort != 0 ? opened.kernelIoPort : ConventionalBase(number);
  // The base is never 0 here, which matters because NumberAt(0) would match a port that is not
  // open. On refusal the device just opened is closed as opened goes out of scope.
  if (const std::uint8_t other = NumberAt(base); other != 0) {
    char text[48];
    std::snprintf(text, sizeof text, "its base 0x%x is already COM%d's", base, other);
    Report(number, text);
    return 0;
  }
  entry->device = std::move(opened.device);
  entry->base = base;
  // Forgetting the last line lets the same fault be reported again if the port is lost later.
  entry->lastReport.clear();
  return base;
}

// Only the built-in port that a COM number stands for by default; a device
// named in the environment is used as named.
bool ComPorts::IsSystemConsole(std::uint8_t number) const {
  const char* value = environment_(Variable(number).c_str());
  const bool named = value != nullptr && *value != '\0';
  // The console list is fetched only when the variable is unset or empty.
  return !named && ListsDevice(consoles_(), DefaultDeviceName(number));
}

// After a failure this gives 0 although the entry keeps its old base until the next Open.
std::uint16_t ComPorts::Base(std::uint8_t number) const {
  const Entry* entry = Find(number);
  return entry != nullptr && entry->device && entry->device->Failure().empty() ? entry->base : 0;
}

SerialDevice* ComPorts::Working(std::uint8_t number) {
  Entry* entry = Find(number);
  return entry != nullptr && entry->device && entry->device->Failure().empty() ? entry->device.get()
                                                                               : nullptr;
}

// A device is one port: opened a second time it would be "in use" by owmem itself.
std::uint8_t ComPorts::NumberOpenOn(const std::string& path) const {
  for (std::uint8_t number = 1; number <= kPorts; ++number) {
    // Base is tested first, so paths left from failed attempts are not compared.
    if (Base(number) != 0 && NameOneDevice(Find(number)->path, path)) {
      return number;
    }
  }
  return 0;
}

std::uint8_t ComPorts::NumberAt(std::uint16_t base) const {
  for (std::uint8_t number = 1; number <= kPorts; ++number) {
    if (Base(number) == base) {
      return number;
    }
  }
  return 0;
}

void ComPorts::SetLine(std::uint8_t number, std::uint32_t bitRate) {
  if (SerialDevice* device = Working(number)) {
    device->SetLine(bitRate);
    // The device call returns no error, so its failure text is checked afterwards. ReportFailure
    // dereferences the device and may be called only where Working has just found one.
    ReportFailure(number);
  }
}

void ComPorts::DiscardInput(std::uint8_t number) {
  if (SerialDevice* device = Working(number)) {
    device->DiscardInput();
    ReportFailure(number);
  }
}

void ComPorts::Write(std::uint8_t number, std::span<const std::uint8_t> bytes) {
  if (SerialDevice* device = Working(number)) {
    device->Write(bytes);
    ReportFailure(number);
  }
}

std::size_t ComPorts::Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) {
  SerialDevice* device = Working(number);
  if (device == nullptr) {
    return 0;
  }
  // Bytes that arrived before a fault are still counted and returned.
  const std::size_t count = device->Read(into, deadline);
  ReportFailure(number);
  return count;
}

SerialTime ComPorts::Now() const {
  return SerialClock::now();
}

// Said once: the same line again for the same port, absent or failed as
// before, is left out.
void ComPorts::Report(std::uint8_t number, const std::string& reason) {
  // The index is not checked here: callers pass only numbers that Find has accepted.
  Entry& entry = entries_[static_cast<std::size_t>(number - 1)];
  std::string line = "COM" + std::to_string(number) + ": " + entry.path + ": " + reason;
  // Only the latest line is remembered, so a fault that returns after a different one is reported
  // again.
  if (line != entry.lastReport) {
    reporter_(line);
    entry.lastReport = std::move(line);
  }
}

void ComPorts::ReportFailure(std::uint8_t number) {
  const Entry& entry = entries_[static_cast<std::size_t>(number - 1)];
  if (!entry.device->Failure().empty()) {
    Report(number, entry.device->Failure());
  }
}

}  // namespace termios_platform
