// The byte-stream seam on termios: COM1 to COM4 are terminal devices
// (OWMEM_COMn, else /dev/ttyS(n-1)), each held as one serial device.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "link/serial_port.h"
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

}  // namespace

// Ended with the program, which puts every device back as it was found.
SerialPorts& SystemSerialPorts() {
  static termios_platform::ComPorts ports([](const char* name) { return std::getenv(name); },
                                          OpenDevice, KernelConsoles, ReportOnStandardError);
  return ports;
}
