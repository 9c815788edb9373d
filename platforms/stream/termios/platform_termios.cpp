// The byte-stream seam on termios: COM1 to COM4 are terminal devices
// (OWMEM_COMn, else /dev/ttyS(n-1)), each held as one serial device.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "link/serial_port.h"
#include "platforms/clock/ticks.h"
#include "platforms/stream/termios/com_ports.h"

namespace {

void ReportOnStandardError(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string KernelConsoles() {
  std::ifstream file("/proc/consoles");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

termios_platform::OpenedDevice OpenDevice(const std::string& path) {
  return termios_platform::SerialDevice::Open(path, "/sys");
}

// Ended with the program, which puts every device back as it was found.
termios_platform::ComPorts& Ports() {
  static termios_platform::ComPorts ports([](const char* name) { return std::getenv(name); },
                                          OpenDevice, KernelConsoles, ReportOnStandardError);
  return ports;
}

}  // namespace

std::uint16_t OpenSerialPort(std::uint8_t number) {
  return Ports().Open(number);
}

std::uint16_t SerialPortBase(std::uint8_t number) {
  return Ports().Base(number);
}

void SetSerialLine(std::uint8_t number, std::uint32_t bitRate) {
  Ports().SetLine(number, bitRate);
}

void DiscardSerialInput(std::uint8_t number) {
  Ports().DiscardInput(number);
}

void WriteSerialBytes(std::uint8_t number, std::span<const std::uint8_t> bytes) {
  Ports().Write(number, bytes);
}

std::size_t ReadSerialBytes(std::uint8_t number, std::span<ReceivedByte> into, std::uint32_t start,
                            std::uint32_t limit) {
  return Ports().Read(number, into, start, limit);
}

std::uint32_t ReadTickCount() {
  return ticks::MonotonicTickCount();
}
