// The Windows build's serial devices: COMn is the port of that name by
// default, a device is a port of the comm API, opened as a ComPort.
#pragma once

#include <cstdint>
#include <string>

#include "platforms/stream/serial_device.h"

namespace win32_platform {

class CommSystem : public stream_platform::SerialSystem {
 public:
  std::string DefaultDevice(std::uint8_t number) const override;
  // Windows has no serial console.
  bool IsSystemConsole(const std::string& name) const override;
  // The same path in the device namespace, in any case (COM7 is \\.\com7).
  bool NameOneDevice(const std::string& first, const std::string& second) const override;
  // Windows does not tell a port's I/O address: none is reported.
  stream_platform::OpenedDevice Open(const std::string& name) override;
};

}  // namespace win32_platform
