// The link as a new run of the program finds it, so that no test inherits
// the port, the ROM code or the chosen device of the test before.
#pragma once

#include <optional>

#include "link/bus_master.h"
#include "link/link.h"

// Clears the link's state, chooses no device and hands the link master.
inline void StartFreshLink(BusMaster& master) {
  linkState = {};
  ChooseDevice(std::nullopt);
  UseBusMaster(master);
}
