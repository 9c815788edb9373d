/*
 * Sets up the standard streams, takes the command line, installs the bus master and then runs
 * either the listing or the menu. Both ways out pass their status through ExitStatusAfterStreams.
 */
#include <cstdio>

#include "console/bus_devices.h"
#include "console/command_line.h"
#include "console/command_loop.h"
#include "console/program_master.h"
#include "process/standard_streams.h"

int main(int argc, char** argv) {
  SetUpStandardStreams(argv[0]);
  ProgramOptions options;
  if (const auto status =
          TakeCommandLine({OWMEM_PROGRAM_NAME, OWMEM_PROGRAM_SUMMARY, kDrivesActiveAdapters}, argc,
                          argv, options)) {
    return ExitStatusAfterStreams(*status, 0);
  }
  // Has to follow the command line, which settles the adapter, and precede the listing and the
  // menu, which use the bus.
  UseBusMaster(ProgramBusMaster(options.adapter));
  OperatorInput input{stdin};
  const int status =
      options.listDevices ? ListDevices(options.suggestActiveAdapter) : RunOwmem(input, options);
  return ExitStatusAfterStreams(status, input.readError);
}
