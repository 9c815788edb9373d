// The bus master of this program, which main hands to the link: each program
// links the one definition of its masters (main_register_master.cpp,
// main_stream_master.cpp).
#pragma once

#include "console/command_line.h"
#include "link/bus_master.h"

// Whether the program drives an active adapter as well as a passive one.
extern const bool kDrivesActiveAdapters;

// The master for adapter, which the command line has let through.
BusMaster& ProgramBusMaster(Adapter adapter);
