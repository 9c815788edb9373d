// Choosing the port: the port line, the reset report, and command 6 (Port
// num).
#pragma once

#include <cstdint>

#include "input/operator_input.h"

// Selects port number, shows "COM port #2 at 0x2f8" when it opened, resets
// the bus and reports what answered ("TouchReset:  1 presence pulse no
// alarm"): start-up and command 6.
void SelectAndReset(std::int16_t requestedPort);

// Command 6: asks for a port number and selects it. A number that names no
// usable port is still handed on: the reset report that follows says so.
void ChoosePort(OperatorInput& input, std::int16_t& requestedPort);
