// The simulated platform talks to the machine of the binding in scope.
#include "platforms/register/sim/platform_sim.h"

#include <gtest/gtest.h>

#include "link/platform.h"
#include "sim/machine.h"

namespace {

TEST(SimulatedMachineBindingTest, EndsWithItsScopeAndGivesBackTheMachineBoundBefore) {
  sim::Machine outer;
  outer.AddComPort(1, 0x3E8);
  sim::Machine inner;
  inner.AddComPort(1, 0x2E8);
  {
    const SimulatedMachineBinding outerBinding(outer);
    EXPECT_EQ(ReadComPortBase(1), 0x3E8);
    {
      const SimulatedMachineBinding innerBinding(inner);
      EXPECT_EQ(ReadComPortBase(1), 0x2E8);
    }
    EXPECT_EQ(ReadComPortBase(1), 0x3E8);
  }
  // The standard simulated PC again.
  EXPECT_EQ(ReadComPortBase(1), 0x3F8);
}

}  // namespace
