#include "platforms/stream/win32/comm_system.h"

#include <algorithm>
#include <cctype>

#include "common/com_port_name.h"
#include "platforms/stream/win32/com_port.h"

namespace win32_platform {

namespace {

char Lower(char letter) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

// A port's name in the device namespace, where COM10 and above exist too; a
// name already given there is taken as it is.
std::string DevicePath(const std::string& name) {
  return name.starts_with("\\\\") ? name : "\\\\.\\" + name;
}

}  // namespace

std::string CommSystem::DefaultDevice(std::uint8_t number) const {
  return ComPortName(number);
}

bool CommSystem::IsSystemConsole(const std::string&) const {
  return false;
}

bool CommSystem::NameOneDevice(const std::string& first, const std::string& second) const {
  return std::ranges::equal(DevicePath(first), DevicePath(second),
                            [](char a, char b) { return Lower(a) == Lower(b); });
}

stream_platform::OpenedDevice CommSystem::Open(const std::string& name) {
  stream_platform::OpenedDevice opened;
  opened.device = ComPort::Open(DevicePath(name), opened.absentReason);
  return opened;
}

}  // namespace win32_platform
