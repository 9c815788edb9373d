// Single and Fill: the messages of the verified writes in their order, from
// a scripted bus master; and Fill on the simulated PC, byte by byte and page
// by page, with every transaction it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <string>
#include <vector>

#include "console/write_commands.h"
#include "link/link.h"
#include "progress/progress_line.h"
#include "tests/console/write_texts.h"
#include "tests/device/page_cycle.h"
#include "tests/device/transaction_bytes.h"
#include "tests/link/scripted_master.h"
#include "tests/support/capture.h"
#include "tests/support/screen.h"
#include "tests/support/standard_pc_test.h"
#include "tests/support/temporary_files.h"

namespace {

// What a command prints with typed as its answers.
template <typename Command>
std::string Printed(const char* typed, const Command& command) {
  std::FILE* stream = OpenTextStream(typed);
  OperatorInput input(stream);
  std::string out = CaptureOutput([&] { command(input); }).out;
  std::fclose(stream);
  return out;
}

// Single, with the read-back TA1 TA2 E/S data staged: each fault its message,
// in the order the operator reads them.
TEST(WriteMessagesTest, EachFaultOfTheReadBackHasItsMessageInOrder) {
  struct Case {
    std::array<std::uint8_t, 4> readBack;
    std::string messages;
  };
  const Case cases[] = {{{0x10, 0x01, 0x10, 0x55}, ""},
                        {{0x11, 0x01, 0x10, 0x55}, kLow},
                        {{0x10, 0x00, 0x10, 0x55}, kHigh},
                        {{0x10, 0x01, 0x50, 0x55}, kOverflow},
                        {{0x10, 0x01, 0x10, 0x54}, kData},
                        {{0x00, 0x00, 0x5F, 0x00}, kLow + kHigh + kOverflow + kData}};
  for (const Case& c : cases) {
    ScriptedMaster master;
    SelectComTwoOn(master);
    master.answerBlock = [&c](std::span<std::uint8_t> bytes) {
      if (bytes.size() == 6 && bytes[1] == 0xAA) {
        std::copy(c.readBack.begin(), c.readBack.end(), bytes.begin() + 2);
      }
      return bytes.size();
    };
    std::uint16_t address = 0;
    std::uint8_t value = 0;
    EXPECT_EQ(Printed("110 55\n",
                      [&](OperatorInput& input) { WriteSingleByte(input, address, value); }),
              "Address (hex):Data    (hex):Writting : (0110) <-  55\n" + c.messages)
        << c.messages;
  }
}

using FillTest = StandardPcTest;

TEST_F(FillTest, FillWithoutDeviceReportsEveryAddressAndStillSendsAllTransactions) {
  struct Case {
    const char* typed;
    std::uint8_t value;
    std::size_t messageLines;
  };
  const Case cases[] = {{"55\n", 0x55, 512}, {"ff\n", 0xFF, 384}};
  for (const Case& c : cases) {
    Select(1);
    std::uint8_t currentValue = 0;
    const std::string out =
        Printed(c.typed, [&](OperatorInput& input) { FillMemory(input, currentValue); });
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
TEST_F(FillTest, PageFillWritesFourPagesInFourTransactionsEach) {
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
    const std::string out =
        Printed("5a\n", [&](OperatorInput& input) { FillMemory(input, currentValue, PageWrites); });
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

// The progress on standard output while the guard lives, as on a terminal
// that both streams share.
class ProgressOnStandardOutput {
 public:
  ProgressOnStandardOutput() {
    UseProgressOutput({[] { return true; }, [](std::string_view text) {
                         std::fwrite(text.data(), 1, text.size(), stdout);
                       }});
  }
  ProgressOnStandardOutput(const ProgressOnStandardOutput&) = delete;
  ProgressOnStandardOutput& operator=(const ProgressOnStandardOutput&) = delete;
  ~ProgressOnStandardOutput() { UseProgressOutput(StandardErrorProgress()); }
};

struct ProgressCase {
  const char* name;
  std::uint8_t port;  // COM1's bus has no device: every write has messages
  WriteMode mode;
  const char* task;
  bool echo;  // as Load echoes its values
  std::vector<std::string> shown;  // some of the progress texts
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeMemoryProgressTest : public StandardPcTest,
                                public ::testing::WithParamInterface<ProgressCase> {};

// Every echo and message comes after the progress is taken off, and the end
// takes it off too: the screen is the one without progress.
TEST_P(WholeMemoryProgressTest, ShowsTheProgressAndLeavesTheScreenAsWithout) {
  const ProgressCase& c = GetParam();
  Select(c.port);
  MemoryContents values{};
  values.fill(0x5A);
  const auto write = [&] { WriteWholeMemory(values, c.mode, c.task, c.echo); };
  const std::string plain = CaptureOutput(write).out;
  std::string withProgress;
  {
    const ProgressOnStandardOutput progress;
    withProgress = CaptureOutput(write).out;
  }
  for (const std::string& shown : c.shown) {
    EXPECT_NE(withProgress.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(harness::Screen(withProgress), harness::Screen(plain));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WholeMemoryProgressTest,
    ::testing::Values(
        ProgressCase{"Bytes", 2, ByteWrites, "Fill", false,
                     {" Fill 0/128", " Fill 1/128", " Fill 128/128"}},
        ProgressCase{"BytesWithMessages", 1, ByteWrites, "Fill", false, {" Fill 1/128"}},
        ProgressCase{"Pages", 2, PageWrites, "Fill", false, {" Fill 32/128", " Fill 96/128"}},
        ProgressCase{"PagesWithMessages", 1, PageWrites, "Fill", false, {" Fill 64/128"}},
        ProgressCase{"EchoedBytesWithMessages", 1, ByteWrites, "Load", true,
                     {" Load 1/128", " Load 127/128"}},
        ProgressCase{"EchoedPages", 2, PageWrites, "Load", true, {" Load 96/128"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& c) { return std::string(c.param.name); });

}  // namespace
