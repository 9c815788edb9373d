/*
 * Selects a port, resets its bus and reports the outcome, for a port number given by the caller or
 * typed by the operator.
 */
#include "console/port_command.h"

#include <cstdio>

#include "console/bus_devices.h"

namespace {

// Indexed by ResetResult.
constexpr const char* kResetTexts[] = {
    " 0 no presence detect",      " 1 presence pulse no alarm", " 2 alarm followed by presence",
    " 3 short circuit to ground", " 4 no com port found",
};

}  // namespace

const char* ResetText(ResetResult result) {
  // The index is not checked: the order of the texts must follow the values of ResetResult.
  return kResetTexts[result];
}

ResetResult SelectAndReset(std::int16_t requestedPort) {
  // A base of 0 means that no port opened; the port line is then left out, but the reset still
  // runs and is reported.
  if (const std::uint16_t base = SelectPort(static_cast<std::uint8_t>(requestedPort))) {
    std::printf("COM port #%d at 0x%0x\n", linkState.portNumber, static_cast<unsigned>(base));
  }
  const ResetResult reset = TouchReset();
  std::printf("TouchReset: %s\n", ResetText(reset));
  LookForChosenDeviceAfterReset(reset);
  return reset;
}

std::optional<ResetResult> ChoosePort(OperatorInput& input, std::int16_t& requestedPort) {
  std::printf("COM port number (1,2):");
  std::int32_t number = 0;
  const InputResult result = ReadDecimal(input, number);
  if (result == EndOfInput) {
    return std::nullopt;
  }
  // An answer without a number keeps the previous port, which is then selected and reset again.
  if (result == GotInput) {
    requestedPort = static_cast<std::int16_t>(number);
  }
  return SelectAndReset(requestedPort);
}
