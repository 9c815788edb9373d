#include <cstdio>

#include "console/command_loop.h"
#include "console/program_master.h"
#include "process/standard_streams.h"

// The command line is not looked at; only its first word names the program
// in the reports.
int main(int /*argc*/, char** argv) {
  SetUpStandardStreams(argv[0]);
  UseBusMaster(ProgramBusMaster());
  OperatorInput input{stdin};
  const int status = RunOwmem(input);
  return ExitStatusAfterStreams(status, input.readError);
}
