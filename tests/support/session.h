// Runs whole console sessions in-process on the simulated PC currently bound.
#pragma once

#include <string>

#include "console/command_line.h"
#include "sim/bus.h"

struct Transcript {
  std::string out;
  std::string err;
  int status;
};

// Starts the link afresh (StartFreshLink) on the register master, which
// reaches the simulated PC bound (platforms/register/sim/platform_sim.h).
// RunSession does so itself.
void StartFreshLinkOnRegisterMaster();

// Starts the program afresh (its link started afresh) with typed as its whole
// standard input, and collects what it printed and its exit status.
Transcript RunSession(const std::string& typed, const ProgramOptions& options = {});

// The menu line as the program prints it.
inline const std::string kMenu =
    "1:Dump  2:Single 3:Polute 4:Load 5:Save mem. 6:Port num 7:Exit >>>";

// What the standard simulated PC shows at start-up, up to the first menu.
inline const std::string kStandardStartUp =
    "COM port #2 at 0x2f8\nTouchReset:  1 presence pulse no alarm\n"
    "Device ID: 8, Serial number: 78563412, CRC: 0xF1\n" +
    kMenu;

// Whether anything on the bus was sent to a scratchpad: a write was tried.
bool AnyWriteScratchpad(const sim::Bus& bus);
