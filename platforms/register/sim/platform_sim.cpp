/*
 * Forwards the platform operations to one simulated machine, chosen afresh at every call: the one
 * bound last, or a standard PC when none is bound.
 */
#include "platforms/register/sim/platform_sim.h"

#include <memory>
#include <utility>

#include "link/platform.h"
#include "sim/machine.h"

namespace {

// Built at the first call that needs it and then kept, so its state carries over between unbound
// calls.
sim::Machine& StandardPc() {
  static const std::unique_ptr<sim::Machine> machine = sim::MakeStandardPc();
  return *machine;
}

sim::Machine* boundMachine = nullptr;

sim::Machine& SimulatedMachine() {
  return boundMachine != nullptr ? *boundMachine : StandardPc();
}

}  // namespace

// Bindings nest like a stack: each remembers the pointer it replaced, so they must end in reverse
// order of creation.
SimulatedMachineBinding::SimulatedMachineBinding(sim::Machine& machine)
    : previous_(std::exchange(boundMachine, &machine)) {}

SimulatedMachineBinding::~SimulatedMachineBinding() {
  boundMachine = previous_;
}

void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  SimulatedMachine().WriteUartRegister(base, offset, value);
}

std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  return SimulatedMachine().ReadUartRegister(base, offset);
}

std::uint16_t ReadComPortBase(std::uint8_t number) {
  return SimulatedMachine().ReadComPortBase(number);
}

std::uint32_t ReadTickCount() {
  return SimulatedMachine().ReadTickCount();
}
