// The verified byte write against a scripted bus master, where each answer of
// the read-back can be staged on its own, E/S flags included: its three
// transactions and the faults it finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "link/link.h"
#include "tests/device/read_back_faults.h"
#include "tests/link/scripted_master.h"

namespace {

struct ReadBack {
  std::uint8_t ta1;
  std::uint8_t ta2;
  std::uint8_t endingStatus;
  std::uint8_t data;
};

// Each row writes 0x55 to address 0x0110.
struct ReadBackCase {
  const char* name;
  ReadBack readBack;
  std::string faults;  // as read_back_faults.h names them
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.name;
}

// The scripted bus: a reset finds a device, each byte sent comes back as it
// was, and the four bytes read after Skip ROM and Read Scratchpad are the
// staged read-back.
class ReadBackTest : public ::testing::TestWithParam<ReadBackCase> {
 protected:
  void SetUp() override {
    SelectComTwoOn(master);
    master.answerBlock = [](std::span<std::uint8_t> bytes) {
      if (bytes.size() == 6 && bytes[0] == 0xCC && bytes[1] == 0xAA) {
        const ReadBack& r = GetParam().readBack;
        bytes[2] = r.ta1;
        bytes[3] = r.ta2;
        bytes[4] = r.endingStatus;
        bytes[5] = r.data;
      }
      return bytes.size();
    };
  }
  ScriptedMaster master;
};

TEST_P(ReadBackTest, FindsEachDifferenceAndCopiesWithTheEndingStatusRead) {
  const ReadBackCase& c = GetParam();
  EXPECT_EQ(Named(WriteMemoryByte(0x0110, 0x55)), c.faults);
  const std::string reset = "reset 2 at 2F8, 2 ticks";
  const std::string block = "block 2 at 2F8: ";
  const std::string limit = ", 3 ticks a byte";
  EXPECT_EQ(master.calls,
            (std::vector<std::string>{
                reset, block + "CC 0F 10 01 55" + limit, reset, block + "CC AA FF FF FF FF" + limit,
                reset, block + "CC 55 10 01 " + HexBytes({&c.readBack.endingStatus, 1}) + limit}));
}

// E/S: the ending offset in bits 0-4, PF (0x20), OF (0x40), AA (0x80). Only
// an overflow is a fault of the write; the copy refuses a partial byte itself.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadBackTest,
    ::testing::Values(
        ReadBackCase{"Confirmed", {0x10, 0x01, 0x10, 0x55}, ""},
        ReadBackCase{"Overflow", {0x10, 0x01, 0x40, 0x55}, "overflow"},
        ReadBackCase{"PartialByte", {0x10, 0x01, 0x20, 0x55}, ""},
        ReadBackCase{"AlreadyCopied", {0x10, 0x01, 0x90, 0x55}, ""},
        ReadBackCase{"LowAddress", {0x11, 0x01, 0x10, 0x55}, "low"},
        ReadBackCase{"HighAddress", {0x10, 0x00, 0x10, 0x55}, "high"},
        ReadBackCase{"Data", {0x10, 0x01, 0x10, 0x54}, "data"},
        ReadBackCase{"Everything", {0x00, 0x00, 0x5F, 0x00}, "low high overflow data"}),
    [](const ::testing::TestParamInfo<ReadBackCase>& c) { return std::string(c.param.name); });

// Where transactions share round trips, the read-back goes with the Write
// Scratchpad before it, and the copy, which needs no answer, with the next
// write's: the same bus sequence in fewer round trips.
TEST(ByteWriteTest, SharesRoundTripsWhereTheMasterCarriesSeveral) {
  ScriptedMaster master;
  master.carriesSeveral = true;
  SelectComTwoOn(master);
  WriteMemoryByte(0x0010, 0x55);
  WriteMemoryByte(0x0011, 0x66);
  AwaitTransactions();
  std::vector<std::string> roundTrips;
  std::vector<std::string> blocks;
  for (const std::string& call : master.calls) {
    if (call.starts_with("round trip")) {
      roundTrips.push_back(call);
    } else if (call.starts_with("block")) {
      blocks.push_back(call.substr(16, 5));
    }
  }
  EXPECT_EQ(roundTrips, (std::vector<std::string>{"round trip of 2", "round trip of 3",
                                                  "round trip of 1"}));
  EXPECT_EQ(blocks, (std::vector<std::string>{"CC 0F", "CC AA", "CC 55", "CC 0F", "CC AA",
                                              "CC 55"}));
}

}  // namespace
