// The platform operations of owmem on a POSIX system: COM1 to COM4 are
// terminal devices (OWMEM_COMn, else /dev/ttyS(n-1)), each driven through an
// 8250 kept in software.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "link/platform.h"
#include "platforms/clock/ticks.h"
#include "platforms/stream/termios/posix_com_table.h"
#include "platforms/stream/termios/posix_uart.h"

namespace {

// Reading a port with nothing behind it gives what a floating bus gives.
constexpr std::uint8_t kNoDevice = 0xFF;

void ReportOnStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

class PosixPc {
 public:
  PosixPc()
      : table_([](const char* name) { return std::getenv(name); }, serial::OpenComDevice,
               ReportOnStandardError) {}

  std::uint16_t ComPortBase(std::uint8_t number) {
    const std::uint16_t base = table_.Base(number);
    if (base == 0) {
      return 0;
    }
    return UartOf(number).Lost() ? 0 : base;
  }

  // The UART answering at base, or none.
  serial::TermiosUart* UartAt(std::uint16_t base) {
    const std::uint8_t number = table_.NumberAt(base);
    return number == 0 ? nullptr : &UartOf(number);
  }

 private:
  serial::TermiosUart& UartOf(std::uint8_t number) {
    std::unique_ptr<serial::TermiosUart>& uart = uarts_[static_cast<std::size_t>(number - 1)];
    if (!uart) {
      uart = std::make_unique<serial::TermiosUart>(table_.Descriptor(number), table_.Name(number),
                                                   ReportOnStandardError);
    }
    return *uart;
  }

  // Declared first, so that the UARTs go before the devices they use are closed.
  serial::ComTable table_;
  std::array<std::unique_ptr<serial::TermiosUart>, serial::ComTable::kPorts> uarts_;
};

PosixPc& Pc() {
  static PosixPc pc;
  return pc;
}

}  // namespace

void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  if (serial::TermiosUart* uart = Pc().UartAt(base)) {
    uart->Write(offset, value);
  }
}

std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  serial::TermiosUart* uart = Pc().UartAt(base);
  return uart != nullptr ? uart->Read(offset) : kNoDevice;
}

std::uint16_t ReadComPortBase(std::uint8_t number) {
  return Pc().ComPortBase(number);
}

std::uint32_t ReadTickCount() {
  return ticks::MonotonicTickCount();
}
