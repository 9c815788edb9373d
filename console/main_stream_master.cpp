/*
 * Gives main a StreamMaster over the system's serial ports, built on first call.
 */
#include "console/program_master.h"
#include "link/serial_port.h"
#include "link/stream_master.h"

BusMaster& ProgramBusMaster() {
  static StreamMaster master(SystemSerialPorts());
  return master;
}
