#include "console/program_master.h"
#include "link/register_master.h"

// A UART on the PC's own bus with a passive adapter: the UART shapes the bus.
const bool kDrivesActiveAdapters = false;

BusMaster& ProgramBusMaster(Adapter) {
  static RegisterMaster master;
  return master;
}
