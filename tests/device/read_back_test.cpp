// The verified write's read-back check against a scripted bus, where each
// answer of the read-back can be staged on its own, E/S flags included.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "tests/device/scripted_bus.h"
#include "tests/support/capture.h"

namespace {

struct ReadBack {
  std::uint8_t ta1;
  std::uint8_t ta2;
  std::uint8_t endingStatus;
  std::uint8_t data;
};

const std::string kLow = "Error: Invalid LOW address return\n";
const std::string kHigh = "Error: Invalid HIGH address return\n";
const std::string kOverflow = "Error: Overflow\n";
const std::string kData = "Invalid data returned\n";

// Each row writes 0x55 to address 0x0110.
struct ReadBackCase {
  const char* name;
  ReadBack readBack;
  std::string messages;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadBackTest : public ::testing::TestWithParam<ReadBackCase> {
 protected:
  void SetUp() override { scriptedBus = &scripted; }
  void TearDown() override { scriptedBus = nullptr; }
  ScriptedBus scripted;
};

TEST_P(ReadBackTest, ReportsEachDifferenceAndCopiesWithTheEndingStatusRead) {
  const ReadBackCase& c = GetParam();
  const ReadBack& r = c.readBack;
  scripted.readScratchpadAnswers = {{r.ta1, r.ta2, r.endingStatus, r.data}};
  EXPECT_EQ(CaptureOutput([] { WriteMemoryByte(0x0110, 0x55); }).out, c.messages);
  ASSERT_EQ(scripted.transactions.size(), 3u);
  EXPECT_EQ(scripted.transactions[2],
            (std::vector<std::uint8_t>{0xCC, 0x55, 0x10, 0x01, c.readBack.endingStatus}));
}

// E/S: the ending offset in bits 0-4, PF (0x20), OF (0x40), AA (0x80). Only
// an overflow is a fault of the write; the copy refuses a partial byte itself.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadBackTest,
    ::testing::Values(
        ReadBackCase{"Confirmed", {0x10, 0x01, 0x10, 0x55}, ""},
        ReadBackCase{"Overflow", {0x10, 0x01, 0x40, 0x55}, kOverflow},
        ReadBackCase{"PartialByte", {0x10, 0x01, 0x20, 0x55}, ""},
        ReadBackCase{"AlreadyCopied", {0x10, 0x01, 0x90, 0x55}, ""},
        ReadBackCase{"LowAddress", {0x11, 0x01, 0x10, 0x55}, kLow},
        ReadBackCase{"HighAddress", {0x10, 0x00, 0x10, 0x55}, kHigh},
        ReadBackCase{"Data", {0x10, 0x01, 0x10, 0x54}, kData},
        ReadBackCase{"Everything", {0x00, 0x00, 0x5F, 0x00}, kLow + kHigh + kOverflow + kData}),
    [](const ::testing::TestParamInfo<ReadBackCase>& c) { return std::string(c.param.name); });

}  // namespace
