// Choosing the port: the port line, the reset report and its texts, and
// command 6 (Port num).
#pragma once

#include <cstdint>
#include <optional>

#include "input/operator_input.h"
#include "link/link.h"

// " 1 presence pulse no alarm": what the reset report says of result.
const char* ResetText(ResetResult result);

// Selects port number, shows "COM port #2 at 0x2f8" when it opened, resets
// the bus and reports what answered ("TouchReset:  1 presence pulse no
// alarm"), then looks for a chosen device: start-up and command 6. Gives the
// reset's result.
ResetResult SelectAndReset(std::int16_t requestedPort);

// Command 6: asks for a port number and selects it. A number that names no
// usable port is still handed on: the reset report that follows says so.
// Gives the reset's result; none when the input ended at the prompt.
std::optional<ResetResult> ChoosePort(OperatorInput& input, std::int16_t& requestedPort);
