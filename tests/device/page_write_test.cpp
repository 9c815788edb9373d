// The page write against a scripted bus master, where what each Read
// Scratchpad shows can be staged attempt by attempt: the retries, what is
// copied and when, what the last attempt found, and each transaction as a
// reset and one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "link/link.h"
#include "tests/device/page_cycle.h"
#include "tests/device/read_back_faults.h"
#include "tests/link/scripted_master.h"

namespace {

constexpr std::uint16_t kPage = 0x0020;

Bytes PageValues() {
  Bytes values(kPageSize);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  return values;
}

// What Read Scratchpad shows after the page was written: TA1, TA2, E/S, the
// 32 bytes; with byte `at` of that XORed with `flip`.
Bytes ReadBack(std::size_t at = 0, std::uint8_t flip = 0) {
  Bytes bytes{0x20, 0x00, 0x1F};
  const Bytes values = PageValues();
  bytes.insert(bytes.end(), values.begin(), values.end());
  bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ flip);
  return bytes;
}

const Bytes kCopied{0x20, 0x00, 0x9F};
const Bytes kNotCopied{0x20, 0x00, 0x1F};
const Bytes kNothing{};

// The same answer to each of the three attempts.
std::vector<Bytes> Thrice(const Bytes& answer) {
  return {answer, answer, answer};
}

struct PageCase {
  const char* name;
  std::vector<Bytes> answers;  // of each Read Scratchpad in turn
  std::string transactions;    // as page_cycle.h names them
  std::string faults;          // of the last attempt, as read_back_faults.h names them
  bool copied;
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

// The scripted bus: a reset finds a device, each byte sent comes back as it
// was, except the read slots of each Read Scratchpad, which read the next
// staged answer, and 0xFF beyond it, as an empty bus would.
class PageWriteTest : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    SelectComTwoOn(master);
    answers.assign(GetParam().answers.begin(), GetParam().answers.end());
    master.answerBlock = [this](std::span<std::uint8_t> bytes) {
      if (bytes.size() > 2 && bytes[0] == 0xCC && bytes[1] == 0xAA) {
        const Bytes answer = answers.empty() ? Bytes{} : answers.front();
        if (!answers.empty()) {
          answers.pop_front();
        }
        for (std::size_t read = 0; read + 2 < bytes.size(); ++read) {
          bytes[read + 2] = read < answer.size() ? answer[read] : 0xFF;
        }
      }
      return bytes.size();
    };
  }

  // Each transaction as the master sees it: a reset, then its bytes in one block.
  static std::vector<std::string> Calls(const std::vector<Bytes>& transactions) {
    std::vector<std::string> calls;
    for (const Bytes& bytes : transactions) {
      calls.emplace_back("reset 2 at 2F8, 2 ticks");
      calls.push_back("block 2 at 2F8: " + HexBytes(bytes) + ", 3 ticks a byte");
    }
    return calls;
  }

  ScriptedMaster master;
  std::deque<Bytes> answers;
};

TEST_P(PageWriteTest, RetriesAPageThatFailsAndGivesItsLastAttempt) {
  const PageCase& c = GetParam();
  const Bytes values = PageValues();
  const PageWrite written = WriteMemoryPage(kPage, std::span<const std::uint8_t, kPageSize>(
                                                       values.data(), kPageSize));
  EXPECT_EQ(written.attempts, std::count(c.transactions.begin(), c.transactions.end(), 'W'));
  EXPECT_EQ(Named(written.faults), c.faults);
  EXPECT_EQ(written.copied, c.copied);
  EXPECT_EQ(master.calls, Calls(PageCycleTransactions(c.transactions, 0x20, values)));
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, PageWriteTest,
    ::testing::Values(
        PageCase{"Accepted", {ReadBack(), kCopied}, "WRCV", "", true},
        PageCase{"DataOnceThenAccepted", {ReadBack(20, 0x01), ReadBack(), kCopied}, "WRWRCV", "", true},
        PageCase{"DataEveryTime",
                 {ReadBack(34, 0x80), ReadBack(3, 0x01), ReadBack(20, 0x10)},
                 "WRWRWR",
                 "data",
                 false},
        PageCase{"LowAddress", Thrice(ReadBack(0, 0x01)), "WRWRWR", "low", false},
        PageCase{"HighAddress", Thrice(ReadBack(1, 0x01)), "WRWRWR", "high", false},
        PageCase{"Overflow", Thrice(ReadBack(2, 0x40)), "WRWRWR", "overflow", false},
        PageCase{"EndingOffsetShort", Thrice(ReadBack(2, 0x01)), "WRWRWR", "data", false},
        PageCase{"PartialByte", Thrice(ReadBack(2, 0x20)), "WRWRWR", "data", false},
        PageCase{"AlreadyAccepted", Thrice(ReadBack(2, 0x80)), "WRWRWR", "data", false},
        PageCase{"NoDevice", {}, "WRWRWR", "low high overflow data", false},
        PageCase{"CopyNeverAccepted",
                 {ReadBack(), kNotCopied, ReadBack(), kNotCopied, ReadBack(), kNotCopied},
                 "WRCVWRCVWRCV",
                 "",
                 false},
        PageCase{"CopyAcceptedAtTheLastAttempt",
                 {ReadBack(), kNotCopied, ReadBack(), kNothing, ReadBack(), kCopied},
                 "WRCVWRCVWRCV",
                 "",
                 true},
        PageCase{"CopyLookShowsAnotherAddress",
                 {ReadBack(), Bytes{0x21, 0x00, 0x9F}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 "",
                 true},
        PageCase{"CopyLookShowsOverflow",
                 {ReadBack(), Bytes{0x20, 0x00, 0xDF}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 "",
                 true},
        PageCase{"CopyLookShowsAnotherEndingOffset",
                 {ReadBack(), Bytes{0x20, 0x00, 0x8F}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 "",
                 true},
        PageCase{"TheLastAttemptDecides",
                 {ReadBack(), kNotCopied, ReadBack(), kNotCopied, ReadBack(5, 0x04)},
                 "WRCVWRCVWR",
                 "data",
                 false}),
    [](const ::testing::TestParamInfo<PageCase>& c) { return std::string(c.param.name); });

}  // namespace
