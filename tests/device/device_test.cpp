#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "link/link.h"
#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/device/page_cycle.h"
#include "tests/device/transaction_bytes.h"
#include "tests/device/write_texts.h"
#include "tests/support/capture.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRegisterMaster();
    Select(2);
  }
  void Select(std::uint8_t port) {
    CaptureOutput([&] { SelectPort(port); });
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

TEST_F(DeviceTest, ReadMemorySendsTheAddressLowByteFirst) {
  struct Case {
    std::uint16_t address;
    Bytes sent;
    std::uint8_t read;
  };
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

std::string Row(const std::string& address, const std::string& bytes, const std::string& text) {
  return "\n" + address + " " + bytes + text;
}

TEST_F(DeviceTest, DumpShowsOnlyDigitsAndLettersInTheTextColumn) {
  const Bytes firstRow = {0x41, 0x42, 0x43, 0x00, 0x2E, 0x20, 0x7F, 0x80,
                          0xFF, 0x30, 0x39, 0x5A, 0x61, 0x7A, 0x5B, 0x60};
  std::copy(firstRow.begin(), firstRow.end(), Memory().begin());
  const std::string out = CaptureOutput(DumpMemory).out;
  EXPECT_TRUE(out.starts_with(
      Row("0000", "41 42 43 00 2E 20 7F 80 FF 30 39 5A 61 7A 5B 60 ", "ABC......09Zaz..") +
      Row("0010", "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ", "................")))
      << out;
}

TEST_F(DeviceTest, DumpOfZerosAndOfNoDeviceKeepsSixteenCharacterTextColumns) {
  struct Case {
    std::uint8_t port;
    std::string row;
  };
  Memory().fill(0x00);
  const Case cases[] = {{2, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ................"},
                        {1, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ................"}};
  for (const Case& c : cases) {
    Select(c.port);
    std::string expected;
    for (const char* address : {"0000", "0010", "0020", "0030", "0040", "0050", "0060", "0070"}) {
      expected += "\n" + std::string(address) + " " + c.row;
    }
    EXPECT_EQ(CaptureOutput(DumpMemory).out, expected + "\n");
  }
}

TEST_F(DeviceTest, DumpIsOneReadMemoryAndAClosingReset) {
  CaptureOutput(DumpMemory);
  ASSERT_EQ(Transactions().size(), 2u);
  const sim::Transaction& read = Transactions()[0];
  ASSERT_EQ(read.bytes.size(), 4u + 128u);
  const Bytes sent = Sent(read);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{0xCC, 0xF0, 0x00, 0x00}));
  for (std::size_t a = 0; a < 128; ++a) {
    EXPECT_EQ(read.bytes[4 + a].sent, 0xFF);
    EXPECT_EQ(read.bytes[4 + a].line, a);
  }
  EXPECT_TRUE(Transactions()[1].reset);
  EXPECT_TRUE(Transactions()[1].bytes.empty());
}

struct WriteCase {
  const char* name;
  std::uint8_t port;
  std::uint16_t address;
  std::uint8_t value;
  std::string messages;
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
  EXPECT_EQ(CaptureOutput([&] { WriteMemoryByte(c.address, c.value); }).out, c.messages);
  ASSERT_EQ(Transactions().size(), 3u);
  EXPECT_EQ(Sent(Transactions()[0]), (Bytes{0xCC, 0x0F, ta1, ta2, c.value}));
  EXPECT_EQ(Sent(Transactions()[1]), (Bytes{0xCC, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Seen(Transactions()[1])[4], c.endingStatus);
  EXPECT_EQ(Sent(Transactions()[2]), (Bytes{0xCC, 0x55, ta1, ta2, c.endingStatus}));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteTest,
    ::testing::Values(WriteCase{"Confirmed", 2, 0x0010, 0x55, "", 0x10},
                      WriteCase{"BeyondTheMemory", 2, 0x0180, 0x41, "", 0x00},
                      WriteCase{"NoDevice", 1, 0x0010, 0x55, kLow + kHigh + kOverflow + kData,
                                0xFF},
                      WriteCase{"NoDeviceAllOnes", 1, 0x00FF, 0xFF, kHigh + kOverflow, 0xFF}),
    [](const ::testing::TestParamInfo<WriteCase>& c) { return std::string(c.param.name); });

TEST_F(DeviceTest, ConfirmedWriteLandsInTheMemory) {
  CaptureOutput([] { WriteMemoryByte(0x0010, 0x55); });
  EXPECT_EQ(Memory()[0x10], 0x55);
}

TEST_F(DeviceTest, FillWithoutDeviceReportsEveryAddressAndStillSendsAllTransactions) {
  struct Case {
    const char* typed;
    std::uint8_t value;
    std::size_t messageLines;
  };
  const Case cases[] = {{"55\n", 0x55, 512}, {"ff\n", 0xFF, 384}};
  for (const Case& c : cases) {
    Select(1);
    std::uint8_t currentValue = 0;
    std::FILE* typed = OpenTextStream(c.typed);
    OperatorInput input(typed);
    const std::string out = CaptureOutput([&] { FillMemory(input, currentValue); }).out;
    std::fclose(typed);
    EXPECT_EQ(currentValue, c.value);
    EXPECT_TRUE(out.starts_with("Data for polution (hex):"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')), c.messageLines);
    ASSERT_EQ(Transactions().size(), 3u * 128u);
    for (std::uint8_t a = 0; a < 128; ++a) {
      const std::size_t first = std::size_t{3} * a;
      EXPECT_EQ(Sent(Transactions()[first]), (Bytes{0xCC, 0x0F, a, 0x00, c.value}));
      EXPECT_EQ(Sent(Transactions()[first + 1]), (Bytes{0xCC, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF}));
      EXPECT_EQ(Sent(Transactions()[first + 2]), (Bytes{0xCC, 0x55, a, 0x00, 0xFF}));
    }
  }
}

// Fill with page writes: each page in its four transactions when the device
// takes it, three times and a message when it does not copy (write-protected)
// or does not answer (COM1, no device).
TEST_F(DeviceTest, PageFillWritesFourPagesInFourTransactionsEach) {
  struct Case {
    const char* name;
    std::uint8_t port;
    bool writeProtected;
    std::string pageCycle;  // as page_cycle.h names them
    std::string messages;
  };
  const std::string noAnswer =
      "Error: Invalid LOW address return\nError: Invalid HIGH address return\n"
      "Error: Overflow\nInvalid data returned\n";
  const Case cases[] = {
      {"Taken", 2, false, "WRCV", ""},
      {"WriteProtected", 2, true, "WRCVWRCVWRCV",
       "Error: Copy not accepted at page 0000\nError: Copy not accepted at page 0020\n"
       "Error: Copy not accepted at page 0040\nError: Copy not accepted at page 0060\n"},
      {"NoDevice", 1, false, "WRWRWR", noAnswer + noAnswer + noAnswer + noAnswer},
  };
  for (const Case& c : cases) {
    Memory().fill(0x11);
    pc->ComPort(2).bus().Device(0).SetWriteProtected(c.writeProtected);
    Select(c.port);
    std::uint8_t currentValue = 0;
    std::FILE* typed = OpenTextStream("5a\n");
    OperatorInput input(typed);
    const std::string out = CaptureOutput([&] { FillMemory(input, currentValue, PageWrites); }).out;
    std::fclose(typed);
    EXPECT_EQ(out, "Data for polution (hex):" + c.messages) << c.name;
    std::vector<Bytes> expected;
    for (std::uint8_t page = 0; page < 128; page += 32) {
      const std::vector<Bytes> cycle = PageCycleTransactions(c.pageCycle, page, Bytes(32, 0x5A));
      expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    std::vector<Bytes> sent;
    for (const sim::Transaction& transaction : Transactions()) {
      EXPECT_TRUE(transaction.reset);
      sent.push_back(Sent(transaction));
    }
    EXPECT_EQ(sent, expected) << c.name;
    const bool written = c.port == 2 && !c.writeProtected;
    EXPECT_EQ(std::count(Memory().begin(), Memory().end(), written ? 0x5A : 0x11), 128) << c.name;
  }
}

}  // namespace
