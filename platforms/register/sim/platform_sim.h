// Binds the platform operations of the simulated build to one simulated PC.
#pragma once

namespace sim {
class Machine;
}

// The machine that the platform operations talk to from now on. Until a caller
// binds one, they talk to the standard simulated PC (see sim::MakeStandardPc).
void BindSimulatedMachine(sim::Machine& machine);
