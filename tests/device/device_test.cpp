/*
 * Runs the memory reads and the verified byte write against the simulated PC and checks them twice
 * over: by the values handed back and by the transactions decoded from the bus. Sent gives the
 * master's bytes and Seen what the line showed, so a read slot is 0xFF in the one and the device's
 * answer in the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "link/link.h"
#include "tests/device/read_back_faults.h"
#include "tests/device/transaction_bytes.h"
#include "tests/support/standard_pc_test.h"

namespace {

using DeviceTest = StandardPcTest;

TEST_F(DeviceTest, ReadMemorySendsTheAddressLowByteFirst) {
  struct Case {
    std::uint16_t address;
    Bytes sent;
    std::uint8_t read;
  };
  // 0x0180 goes out as 80 01, and lies past the 128 bytes of memory, so its slot stays 0xFF.
  const Case cases[] = {{0x0005, {0xCC, 0xF0, 0x05, 0x00, 0xFF}, 0x05},
                        {0x0180, {0xCC, 0xF0, 0x80, 0x01, 0xFF}, 0xFF}};
  for (const Case& c : cases) {
    Bus().RecordTransactions();
    std::uint8_t read = 0;
    ReadMemory(c.address, std::span(&read, 1));
    EXPECT_EQ(read, c.read);
    ASSERT_EQ(Transactions().size(), 1u);
    EXPECT_TRUE(Transactions()[0].reset);
    EXPECT_EQ(Sent(Transactions()[0]), c.sent);
    EXPECT_EQ(Seen(Transactions()[0]).back(), c.read);
  }
}

TEST_F(DeviceTest, TheWholeMemoryIsOneReadMemory) {
  MemoryContents memory{};
  ReadMemory(0x0000, memory);
  ASSERT_EQ(Transactions().size(), 1u);
  const sim::Transaction& read = Transactions()[0];
  EXPECT_TRUE(read.reset);
  // Four head bytes (Skip ROM, the command, the address in two halves), then one read slot for
  // each byte of memory.
  ASSERT_EQ(read.bytes.size(), 4u + 128u);
  const Bytes sent = Sent(read);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0xCC, 0xF0, 0x00, 0x00}));
  for (std::size_t a = 0; a < 128; ++a) {
    EXPECT_EQ(read.bytes[4 + a].sent, 0xFF);
    EXPECT_EQ(read.bytes[4 + a].line, a);
    EXPECT_EQ(memory[a], a);
  }
}

struct WriteCase {
  const char* name;
  std::uint8_t port;
  std::uint16_t address;
  std::uint8_t value;
  std::string faults;          // as read_back_faults.h names them
  std::uint8_t endingStatus;  // E/S as the read-back sees it, and as the copy sends it
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

class WriteTest : public DeviceTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTest, ReadsBackChecksAndCopiesInThreeTransactions) {
  const WriteCase& c = GetParam();
  Select(c.port);
  const std::uint8_t ta1 = static_cast<std::uint8_t>(c.address);
  const std::uint8_t ta2 = static_cast<std::uint8_t>(c.address >> 8);
  EXPECT_EQ(Named(WriteMemoryByte(c.address, c.value)), c.faults);
  // Stops the test here on a wrong count, since the lines below index all three.
  ASSERT_EQ(Transactions().size(), 3u);
  EXPECT_EQ(Sent(Transactions()[0]), (Bytes{0xCC, 0x0F, ta1, ta2, c.value}));
  EXPECT_EQ(Sent(Transactions()[1]), (Bytes{0xCC, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF}));
  // Index 4 is E/S: it follows the two command bytes, TA1 and TA2.
  EXPECT_EQ(Seen(Transactions()[1])[4], c.endingStatus);
  EXPECT_EQ(Sent(Transactions()[2]), (Bytes{0xCC, 0x55, ta1, ta2, c.endingStatus}));
}

// Without a device every slot reads 0xFF. Address 0x00FF with value 0xFF therefore matches in TA1
// and data, leaving only the high address and the overflow bit (0x40) as faults.
INSTANTIATE_TEST_SUITE_P(
    Writes, WriteTest,
    ::testing::Values(WriteCase{"Confirmed", 2, 0x0010, 0x55, "", 0x10},
                      WriteCase{"BeyondTheMemory", 2, 0x0180, 0x41, "", 0x00},
                      WriteCase{"NoDevice", 1, 0x0010, 0x55, "low high overflow data", 0xFF},
                      WriteCase{"NoDeviceAllOnes", 1, 0x00FF, 0xFF, "high overflow", 0xFF}),
    [](const ::testing::TestParamInfo<WriteCase>& c) { return std::string(c.param.name); });

// The read-back comes before the copy, so an empty fault list alone does not show that the byte
// reached the memory.
TEST_F(DeviceTest, ConfirmedWriteLandsInTheMemory) {
  EXPECT_EQ(Named(WriteMemoryByte(0x0010, 0x55)), "");
  EXPECT_EQ(Memory()[0x10], 0x55);
}

}  // namespace
