#include <cstdio>

#include "console/command_loop.h"
#include "console/program_master.h"

int main() {
  // Unbuffered, so that every prompt is on the screen before input is awaited.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  UseBusMaster(ProgramBusMaster());
  OperatorInput input{stdin};
  return RunOwmem(input);
}
