// The memory devices through the registers: ROM commands and memory commands
// as a program sends them, one slot byte per bit.
#include <gtest/gtest.h>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

using testing::RegisterProgram;

class StandardPcTest : public ::testing::Test {
 protected:
  std::unique_ptr<Machine> pc_ = MakeStandardPc();
  RegisterProgram program_{*pc_, 0x2F8};
};

TEST_F(StandardPcTest, ReadRomGivesTheRomCodeInBusOrder) {
  program_.SetUp(1);
  ASSERT_EQ(program_.Reset().size(), 1u);
  program_.Touch(0x33);
  const std::vector<std::uint8_t> rom = program_.ReadBytes(8);
  EXPECT_EQ(rom, (std::vector<std::uint8_t>{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1}));
}

TEST_F(StandardPcTest, ReadMemoryFromAnAddressOn) {
  program_.SetUp(1);
  program_.Reset();
  program_.TouchAll({0xCC, 0xF0, 0x7D, 0x00});
  EXPECT_EQ(program_.ReadBytes(5), (std::vector<std::uint8_t>{0x7D, 0x7E, 0x7F, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace sim
