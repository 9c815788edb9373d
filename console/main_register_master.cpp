/*
 * Gives main a RegisterMaster, built on the first call and kept until exit.
 */
#include "console/program_master.h"
#include "link/register_master.h"

BusMaster& ProgramBusMaster() {
  static RegisterMaster master;
  return master;
}
