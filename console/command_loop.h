// Start-up and the command loop.
#pragma once

#include "input/operator_input.h"

// Brings the link up on COM2, reports the reset, shows the ROM code and serves
// the menu until Exit or the end of input. Returns the exit status: 0 for Exit
// and for the end of input at the menu, 1 when a command's prompt met the end
// of input (after a line break, so that what follows starts a line) and when
// standard output failed, which ends the run before the next command.
int RunOwmem(OperatorInput& input);
