// COM1 to COM4 above an operating system's serial devices: which device each
// number stands for, whether it is there, the base address its port line
// shows, and the device while it is open and working. Why a port is absent
// or failed is said once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "link/line_facts.h"
#include "link/serial_port.h"
#include "platforms/stream/serial_device.h"

namespace stream_platform {

class ComTable : public SerialPorts {
 public:
  static constexpr std::uint8_t kPorts = line::kComPorts;

  using Environment = std::function<const char*(const char* name)>;
  using Reporter = std::function<void(const std::string& line)>;

  // On the process's environment, reporting on standard error.
  explicit ComTable(SerialSystem& system);
  ComTable(SerialSystem& system, Environment environment, Reporter reporter);

  // The device name of COMn: OWMEM_COMn when set and not empty, else the
  // system's default device of that number.
  std::string DeviceName(std::uint8_t number) const;

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  void SetLine(std::uint8_t number, std::uint32_t bitRate) override;
  void SendBreak(std::uint8_t number) override;
  void DiscardInput(std::uint8_t number) override;
  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) override;
  void ReportTrouble(std::uint8_t number, const std::string& trouble) override;
  SerialTime Now() const override;

 private:
  struct Entry {
    std::string name;  // as last opened
    std::unique_ptr<SerialDevice> device;
    std::uint16_t base = 0;
    std::string lastReport;
  };

  Entry* Find(std::uint8_t number);
  const Entry* Find(std::uint8_t number) const;
  // The device of a port open and working, or null.
  SerialDevice* Working(std::uint8_t number) const;
  bool IsNamed(std::uint8_t number) const;
  std::uint8_t NumberAt(std::uint16_t base) const;
  std::uint8_t NumberOpenOn(const std::string& name) const;
  std::uint16_t Admit(std::uint8_t number, OpenedDevice opened);
  void Report(std::uint8_t number, const std::string& reason);
  void ReportFailure(std::uint8_t number);

  SerialSystem& system_;
  Environment environment_;
  Reporter reporter_;
  std::array<Entry, kPorts> entries_;
};

}  // namespace stream_platform
