// A test on the standard simulated PC through the register master, COM2
// selected, every transaction on the selected port's bus recorded.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/link.h"
#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/session.h"

class StandardPcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartFreshLinkOnRegisterMaster();
    Select(2);
  }
  void Select(std::uint8_t port) {
    SelectPort(port);
    Bus(port).RecordTransactions();
  }
  sim::Bus& Bus(std::uint8_t port = 2) { return pc->ComPort(port).bus(); }
  const std::vector<sim::Transaction>& Transactions() {
    return Bus(linkState.portNumber).Transactions();
  }
  std::array<std::uint8_t, 128>& Memory() { return pc->ComPort(2).bus().Device(0).Memory(); }

  std::unique_ptr<sim::Machine> pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding{*pc};
};
