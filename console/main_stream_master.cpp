/*
 * Supplies the bus master for either adapter; each is a function-local static, constructed when
 * first asked for and kept until exit.
 */
#include "console/program_master.h"
#include "link/active_master.h"
#include "link/serial_port.h"
#include "link/stream_master.h"

const bool kDrivesActiveAdapters = true;

BusMaster& ProgramBusMaster(Adapter adapter) {
  if (adapter == ActiveAdapter) {
    static ActiveMaster active(SystemSerialPorts());
    return active;
  }
  static StreamMaster passive(SystemSerialPorts());
  return passive;
}
