// The dump's texts from given memory contents and ROM codes, and the bus
// sequence of command 1 on the simulated PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/dump_command.h"
#include "link/echo.h"
#include "tests/link/scripted_master.h"
#include "tests/link/search_bus.h"
#include "tests/support/capture.h"
#include "tests/support/standard_pc_test.h"

namespace {

std::string Row(const std::string& address, const std::string& bytes, const std::string& text) {
  return "\n" + address + " " + bytes + text;
}

MemoryContents Counting() {
  MemoryContents memory{};
  for (std::size_t a = 0; a < memory.size(); ++a) {
    memory[a] = static_cast<std::uint8_t>(a);
  }
  return memory;
}

TEST(DumpTest, ShowsOnlyDigitsAndLettersInTheTextColumn) {
  MemoryContents memory = Counting();
  const std::array<std::uint8_t, 16> firstRow = {0x41, 0x42, 0x43, 0x00, 0x2E, 0x20, 0x7F, 0x80,
                                                 0xFF, 0x30, 0x39, 0x5A, 0x61, 0x7A, 0x5B, 0x60};
  std::copy(firstRow.begin(), firstRow.end(), memory.begin());
  const std::string out = CaptureOutput([&] { PrintDump(memory); }).out;
  EXPECT_TRUE(out.starts_with(
      Row("0000", "41 42 43 00 2E 20 7F 80 FF 30 39 5A 61 7A 5B 60 ", "ABC......09Zaz..") +
      Row("0010", "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ", "................")))
      << out;
}

// Zeros, and the ones of a bus without a device.
TEST(DumpTest, KeepsSixteenCharacterTextColumns) {
  struct Case {
    std::uint8_t value;
    std::string row;
  };
  const Case cases[] = {{0x00, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ................"},
                        {0xFF, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ................"}};
  for (const Case& c : cases) {
    MemoryContents memory{};
    memory.fill(c.value);
    std::string expected;
    for (const char* address : {"0000", "0010", "0020", "0030", "0040", "0050", "0060", "0070"}) {
      expected += "\n" + std::string(address) + " " + c.row;
    }
    EXPECT_EQ(CaptureOutput([&] { PrintDump(memory); }).out, expected + "\n");
  }
}

TEST(DumpTest, IdentificationLine) {
  struct Case {
    RomCode code;
    const char* line;
  };
  const Case cases[] = {
      {{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x05},
       "Device ID: 8, Serial number: 78563412, CRC: 0x5\n"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n"},
      {{0x2D, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},
       "Device ID: 45, Serial number: 00000001, CRC: 0x10\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureOutput([&] { PrintRomLine(c.code); }).out, c.line);
  }
}

// Read ROM, the whole memory in one Read Memory, and the reset that ends it.
using DumpCommandTest = StandardPcTest;

TEST_F(DumpCommandTest, IsReadRomOneReadMemoryAndAClosingReset) {
  CaptureOutput(DumpDevice);
  const auto& transactions = Transactions();
  ASSERT_EQ(transactions.size(), 3u);
  ASSERT_EQ(transactions[0].bytes.size(), 9u);
  EXPECT_EQ(transactions[0].bytes[0].sent, 0x33);
  ASSERT_EQ(transactions[1].bytes.size(), 4u + 128u);
  EXPECT_EQ(transactions[1].bytes[1].sent, 0xF0);
  EXPECT_TRUE(transactions[2].reset);
  EXPECT_TRUE(transactions[2].bytes.empty());
}

// Where transactions share round trips, Read ROM goes with Read Memory, and
// the ROM line still comes first.
TEST(DumpSharingTest, ReadsTheRomCodeAndTheMemoryInOneRoundTrip) {
  ScriptedMaster master;
  master.carriesSeveral = true;
  SelectComTwoOn(master);
  master.answerBlock = [](std::span<std::uint8_t> bytes) {
    if (bytes[0] == 0x33) {
      std::fill(bytes.begin() + 1, bytes.end(), 0x2D);
    }
    return bytes.size();
  };
  const std::string out = CaptureOutput(DumpDevice).out;
  EXPECT_TRUE(out.starts_with("Device ID: 45, Serial number: 2D2D2D2D, CRC: 0x2D\n")) << out;
  ASSERT_GE(master.calls.size(), 1u);
  EXPECT_EQ(master.calls[0], "round trip of 2");
  EXPECT_EQ(std::ranges::count_if(master.calls,
                                  [](const std::string& call) { return call.starts_with("round"); }),
            1);
}

// A chosen device that leaves the bus after the selection's look: the Dump
// shows no code it did not read, and still makes no search of its own.
TEST(DumpOfAChosenDeviceTest, ShowsNoCodeOnceTheDeviceHasLeft) {
  const RomCode code{0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x43};
  ScriptedMaster master;
  SelectComTwoOn(master);
  SearchBus bus(std::vector<SearchBus::Device>{code});
  bus.Serve(master);
  ChooseDevice(code);
  ASSERT_TRUE(LookForChosenDevice());
  master.calls.clear();
  master.answerReset = [] { return ResetAnswer{ReceivedByte{kResetByte, false}}; };
  const std::string out = CaptureOutput(DumpDevice).out;
  EXPECT_TRUE(out.starts_with("Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n")) << out;
  EXPECT_EQ(std::ranges::count_if(master.calls,
                                  [](const std::string& call) { return call.starts_with("slots"); }),
            0);
}

}  // namespace
