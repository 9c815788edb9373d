// The bus master of this program, which main hands to the link: each program
// links the one definition of its master (main_register_master.cpp,
// main_stream_master.cpp).
#pragma once

#include "link/bus_master.h"

BusMaster& ProgramBusMaster();
