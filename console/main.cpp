#include <cstdio>

#include "console/command_line.h"
#include "console/command_loop.h"

int main(int argc, char** argv) {
  ProgramOptions options;
  if (const auto status =
          TakeCommandLine({OWMEM_PROGRAM_NAME, OWMEM_PROGRAM_SUMMARY}, argc, argv, options)) {
    return *status;
  }
  // Unbuffered, so that every prompt is on the screen before input is awaited.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  OperatorInput input{stdin};
  return RunOwmem(input, options);
}
