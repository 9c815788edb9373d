/*
 * Defines the link's shared record and result texts; the port line takes its number from that
 * record, so SelectPort stores it first.
 */
#include <cstdio>

#include "link/link.h"
#include "link/port_line.h"

LinkState linkState{};

const char* const ResetResultText[5] = {
    " 0 no presence detect",      " 1 presence pulse no alarm", " 2 alarm followed by presence",
    " 3 short circuit to ground", " 4 no com port found",
};

void PrintPortLine(std::uint16_t base) {
  std::printf("COM port #%d at 0x%0x\n", linkState.portNumber, static_cast<unsigned>(base));
}
