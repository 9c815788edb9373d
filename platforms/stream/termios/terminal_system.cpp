#include "platforms/stream/termios/terminal_system.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "platforms/stream/termios/terminal_device.h"

namespace termios_platform {

namespace {

constexpr std::string_view kDeviceFolder = "/dev/";

std::string KernelConsoles() {
  std::ifstream file("/proc/consoles");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each line of the list begins with a console's device name.
bool ListsDevice(const std::string& consoles, const std::string& name) {
  std::istringstream lines(consoles);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string first;
    if (fields >> first && first == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

TerminalSystem::TerminalSystem() : TerminalSystem(KernelConsoles, "/sys") {}

TerminalSystem::TerminalSystem(ConsoleList consoles, std::string sysfsRoot)
    : consoles_(std::move(consoles)), sysfsRoot_(std::move(sysfsRoot)) {}

std::string TerminalSystem::DefaultDevice(std::uint8_t number) const {
  return std::string(kDeviceFolder) + "ttyS" + std::to_string(number - 1);
}

bool TerminalSystem::IsSystemConsole(const std::string& name) const {
  return name.starts_with(kDeviceFolder) &&
         ListsDevice(consoles_(), name.substr(kDeviceFolder.size()));
}

// Two device nodes of one device number are one device whatever their
// names; std::filesystem::equivalent cannot tell, since it does not compare
// device files at all.
bool TerminalSystem::NameOneDevice(const std::string& first, const std::string& second) const {
  if (first == second) {
    return true;
  }
  struct stat one {};
  struct stat other {};
  if (stat(first.c_str(), &one) != 0 || stat(second.c_str(), &other) != 0) {
    return false;
  }
  if (S_ISCHR(one.st_mode) && S_ISCHR(other.st_mode)) {
    return one.st_rdev == other.st_rdev;
  }
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

stream_platform::OpenedDevice TerminalSystem::Open(const std::string& name) {
  return TerminalDevice::Open(name, sysfsRoot_);
}

}  // namespace termios_platform
