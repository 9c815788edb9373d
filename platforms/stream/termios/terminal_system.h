// The termios build's serial devices: COMn is /dev/ttyS(n-1) by default, a
// device is any terminal, opened as a TerminalDevice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platforms/stream/serial_device.h"

namespace termios_platform {

class TerminalSystem : public stream_platform::SerialSystem {
 public:
  // The kernel's consoles as /proc/consoles lists them.
  using ConsoleList = std::function<std::string()>;

  // The machine's: /proc/consoles, and /sys for the receive trigger.
  TerminalSystem();
  TerminalSystem(ConsoleList consoles, std::string sysfsRoot);

  std::string DefaultDevice(std::uint8_t number) const override;
  // A device in /dev that the list names.
  bool IsSystemConsole(const std::string& name) const override;
  // The same path, or two paths (a link, say) to one terminal.
  bool NameOneDevice(const std::string& first, const std::string& second) const override;
  stream_platform::OpenedDevice Open(const std::string& name) override;

 private:
  ConsoleList consoles_;
  std::string sysfsRoot_;
};

}  // namespace termios_platform
