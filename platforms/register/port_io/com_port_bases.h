// Which COM port bases of the BIOS table owmem-pcio may drive. On a PC
// without a legacy BIOS the table's memory may hold anything, and port I/O at
// a base that is no UART could disturb any device; so a base is used only
// where the kernel lists its eight ports as a serial port (/proc/ioports).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

inline constexpr std::uint8_t kComPortCount = 4;
inline constexpr unsigned kUartPortCount = 8;

// The BIOS data area's COM port table: the base of COM1 to COM4, 0 for none.
using ComPortTable = std::array<std::uint16_t, kComPortCount>;

// Where the two lists come from. Each gives its content, or nothing with the
// reason in problem, a phrase that completes "owmem-pcio: ".
struct ComPortSources {
  std::function<std::optional<ComPortTable>(std::string& problem)> readTable;
  std::function<std::optional<std::string>(std::string& problem)> readIoPorts;  // its text
};

// Whether the text of /proc/ioports lists ports base to base + 7 as a serial port.
bool ListsSerialPort(std::string_view ioPorts, std::uint16_t base);

// Each list is read once, when it is first needed; why a port is absent is
// said on standard error once.
class ComPortBases {
 public:
  explicit ComPortBases(ComPortSources sources) : sources_(std::move(sources)) {}

  // The base of COM port number (1 to 4) where the table gives one and the
  // kernel lists it as a serial port, else 0.
  std::uint16_t Base(std::uint8_t number);

 private:
  const ComPortTable& Table();
  const std::optional<std::string>& IoPorts();

  ComPortSources sources_;
  std::optional<ComPortTable> table_;
  bool ioPortsRead_ = false;
  std::optional<std::string> ioPorts_;  // nothing when it could not be read
  std::array<bool, kComPortCount> refusalSaid_{};
};
