// Transactions as a logic analyser on the bus decodes them: from the master's
// pulses on TX and the line's level at each slot's read point.
#include <gtest/gtest.h>

#include <vector>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

using testing::RegisterProgram;

constexpr RomCode kSecondRom{0x08, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0x00};

// bus_ and program_ are built from machine_, so it has to be declared first. At divisor 1 each
// byte written to the port is one bit slot.
class TransactionTest : public ::testing::Test {
 protected:
  TransactionTest() {
    bus_.RecordTransactions();
    program_.SetUp(1);
  }

  Machine machine_;
  Bus& bus_ = machine_.AddComPort(2, 0x2F8).bus();
  RegisterProgram program_{machine_, 0x2F8};
};

TEST_F(TransactionTest, ReadMemoryShowsWhatWasSentAndWhatTheLineCarried) {
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  device.Memory()[5] = 0x3C;
  device.Memory()[6] = 0xC3;
  program_.Reset();
  // Skip ROM, then Read Memory from address 0x0005, low byte first; each 0xFF is eight write-1
  // slots in which the device can pull the line low.
  program_.TouchAll({0xCC, 0xF0, 0x05, 0x00, 0xFF, 0xFF});

  ASSERT_EQ(bus_.Transactions().size(), 1u);
  const Transaction& transaction = bus_.Transactions()[0];
  EXPECT_TRUE(transaction.reset);
  EXPECT_TRUE(transaction.presence);
  EXPECT_FALSE(transaction.alarm);
  // Each pair is the byte sent and the byte on the line; here they differ only where the device
  // answers.
  EXPECT_EQ(
      transaction.bytes,
      (std::vector<BusByte>{
          {0xCC, 0xCC}, {0xF0, 0xF0}, {0x05, 0x05}, {0x00, 0x00}, {0xFF, 0x3C}, {0xFF, 0xC3}}));
}

TEST_F(TransactionTest, TwoDevicesShowTheAndOfTheirCodesOnTheLine) {
  bus_.AddDevice(kStandardRomCode);
  bus_.AddDevice(kSecondRom);
  program_.Reset();
  program_.Touch(0x33);
  program_.ReadBytes(8);
  const std::vector<BusByte>& bytes = bus_.Transactions().at(0).bytes;
  ASSERT_EQ(bytes.size(), 9u);
  for (std::size_t i = 0; i < kStandardRomCode.size(); ++i) {
    // A low from either device wins, so a bit reads 1 only where both codes have a 1. Index 0
    // holds the command, hence i + 1.
    EXPECT_EQ(bytes[i + 1].line, kStandardRomCode[i] & kSecondRom[i]) << "byte " << i;
  }
}

TEST_F(TransactionTest, EachResetOpensATransactionAndSlotsBeforeAnyResetHaveTheirOwn) {
  program_.Touch(0xA5);
  program_.Reset();
  program_.Touch(0x0F);
  program_.Reset();
  ASSERT_EQ(bus_.Transactions().size(), 3u);
  // The first flag is false because this slot byte came before a reset; with no device on the bus,
  // presence is false in all three.
  EXPECT_EQ(bus_.Transactions()[0], (Transaction{false, false, {{0xA5, 0xA5}}}));
  EXPECT_EQ(bus_.Transactions()[1], (Transaction{true, false, {{0x0F, 0x0F}}}));
  EXPECT_EQ(bus_.Transactions()[2], (Transaction{true, false, {}}));
  // Starting to record again drops what was recorded.
  bus_.RecordTransactions();
  EXPECT_TRUE(bus_.Transactions().empty());
}

TEST_F(TransactionTest, TransferCutShortLeavesAPartialByte) {
  bus_.AddDevice(kStandardRomCode);
  program_.Reset();
  bus_.SetShorted(true);
  // Takes the break's byte out first, so that it can't pass for the echo of the slot below.
  ASSERT_TRUE(program_.Receive(machine_.ReadTickCount()).has_value()) << "the short's break";
  EXPECT_EQ(program_.Touch(0xFF), 0xFF) << "no echo on a shorted bus";
  const Transaction& transaction = bus_.Transactions().back();
  ASSERT_EQ(transaction.bytes.size(), 1u);
  // One slot only: a 1 sent, a 0 on the line, and a bit count of 1.
  EXPECT_EQ(transaction.bytes[0], (BusByte{0x01, 0x00, 1}));
}

}  // namespace
}  // namespace sim
