// Binds the platform operations of the simulated build to one simulated PC.
#pragma once

namespace sim {
class Machine;
}

// While a binding lives, the platform operations talk to its machine; when it
// ends, to the machine bound before it. With none bound they talk to the
// standard simulated PC (see sim::MakeStandardPc). A binding is made after
// its machine and so ends before it: the operations never reach a machine
// that is gone.
class SimulatedMachineBinding {
 public:
  explicit SimulatedMachineBinding(sim::Machine& machine);
  SimulatedMachineBinding(const SimulatedMachineBinding&) = delete;
  SimulatedMachineBinding& operator=(const SimulatedMachineBinding&) = delete;
  ~SimulatedMachineBinding();

 private:
  sim::Machine* previous_;
};
