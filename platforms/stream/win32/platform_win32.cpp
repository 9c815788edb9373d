// The byte-stream seam on the Win32 comm API: COM1 to COM4 are the ports of
// those names, or the port that OWMEM_COMn names (COM7, say), each held as one
// ComPort.

#include "link/serial_port.h"
#include "platforms/stream/com_table.h"
#include "platforms/stream/win32/comm_system.h"

// Ended with the program, which closes every port; the table goes first,
// since its ports are the system's.
SerialPorts& SystemSerialPorts() {
  static win32_platform::CommSystem system;
  static stream_platform::ComTable ports(system);
  return ports;
}
