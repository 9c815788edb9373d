// COM1 to COM4 of the termios build: which terminal device stands for each,
// whether it is there, the base address the port line shows, and the device
// while it is open and working.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "link/serial_port.h"
#include "platforms/stream/termios/serial_device.h"

namespace termios_platform {

class ComPorts : public SerialPorts {
 public:
  static constexpr std::uint8_t kPorts = 4;

  using Environment = std::function<const char*(const char* name)>;
  using Opener = std::function<OpenedDevice(const std::string& path)>;
  // The kernel's consoles as /proc/consoles lists them.
  using ConsoleList = std::function<std::string()>;
  using Reporter = std::function<void(const std::string& line)>;

  ComPorts(Environment environment, Opener opener, ConsoleList consoles, Reporter reporter);

  // The device path of COMn: OWMEM_COMn when set and not empty, else /dev/ttyS(n-1).
  std::string DevicePath(std::uint8_t number) const;

  // The conventional base of COMn on a PC.
  static std::uint16_t ConventionalBase(std::uint8_t number);

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  void SetLine(std::uint8_t number, std::uint32_t bitRate) override;
  void DiscardInput(std::uint8_t number) override;
  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) override;
  SerialTime Now() const override;

 private:
  struct Entry {
    std::string path;  // as last opened
    std::unique_ptr<SerialDevice> device;
    std::uint16_t base = 0;
    std::string lastReport;
  };

  Entry* Find(std::uint8_t number);
  const Entry* Find(std::uint8_t number) const;
  // The device of a port open and working, or null.
  SerialDevice* Working(std::uint8_t number);
  bool IsSystemConsole(std::uint8_t number) const;
  std::uint8_t NumberAt(std::uint16_t base) const;
  std::uint8_t NumberOpenOn(const std::string& path) const;
  void Report(std::uint8_t number, const std::string& reason);
  void ReportFailure(std::uint8_t number);

  Environment environment_;
  Opener opener_;
  ConsoleList consoles_;
  Reporter reporter_;
  std::array<Entry, kPorts> entries_;
};

}  // namespace termios_platform
