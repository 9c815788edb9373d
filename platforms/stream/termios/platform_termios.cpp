// The byte-stream seam on termios: COM1 to COM4 are terminal devices
// (OWMEM_COMn, else /dev/ttyS(n-1)), each held as one TerminalDevice.

#include "link/serial_port.h"
#include "platforms/stream/com_table.h"
#include "platforms/stream/termios/terminal_system.h"

// Ended with the program, which puts every device back as it was found; the
// table goes first, since its devices are the system's.
SerialPorts& SystemSerialPorts() {
  static termios_platform::TerminalSystem system;
  static stream_platform::ComTable ports(system);
  return ports;
}
