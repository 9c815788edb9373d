// Several devices on one bus: the listing of --list, the chosen device of
// --rom, and the warning where a Read ROM shows two codes at once.
#pragma once

#include <string>

#include "link/link.h"

// The code as "08 12 34 56 78 9A BC F1", the form --rom takes.
std::string RomCodeWords(const RomCode& code);

// --list: searches the bus of each port that an OWMEM_COMn variable names
// (COM2 when none does: a search writes slots, so no other port is touched)
// and prints one line for each device found; the bytes of a port's search
// that got no echo are said as after any command (suggestActiveAdapter as
// there). Returns the exit status: 0, or 1 when no port was usable.
int ListDevices(bool suggestActiveAdapter);

// After the ROM line of a port on which the reset found a presence: says on
// standard error when linkState.romCode's CRC does not fit, as when two
// devices answer Read ROM at once. An empty or shorted bus (all FF, all 00)
// says nothing. Returns whether it said so.
bool WarnIfRomCrcDoesNotFit();

// After a port's reset report, with a chosen device: looks for it on the
// bus, and says on standard error where it is not there, once for each
// selection of a usable port.
void LookForChosenDeviceAfterReset(ResetResult reset);

// "no device 08 A1 B2 C3 D4 E5 F6 43 on the bus": what is said of a chosen
// device that the last look did not find.
std::string ChosenDeviceMissingText();
