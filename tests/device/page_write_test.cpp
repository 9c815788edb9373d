// The page write against a scripted bus master, where what each Read
// Scratchpad shows can be staged attempt by attempt: the retries, what is
// copied and when, the messages of the last attempt, and each transaction as
// a reset and one block.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "device/memory.h"
#include "link/link.h"
#include "tests/device/page_cycle.h"
#include "tests/device/write_texts.h"
#include "tests/link/scripted_master.h"
#include "tests/support/capture.h"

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

const std::string kNotAccepted = "Error: Copy not accepted at page 0020\n";

struct PageCase {
  const char* name;
  std::vector<Bytes> answers;  // of each Read Scratchpad in turn
  std::string transactions;    // as page_cycle.h names them
  std::string messages;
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

TEST_P(PageWriteTest, RetriesAPageThatFailsAndReportsItsLastAttempt) {
  const PageCase& c = GetParam();
  const Bytes values = PageValues();
  const std::span<const std::uint8_t, kPageSize> page(values.data(), kPageSize);
  EXPECT_EQ(CaptureOutput([&] { WriteMemoryPage(kPage, page); }).out, c.messages);
  EXPECT_EQ(master.calls, Calls(PageCycleTransactions(c.transactions, 0x20, values)));
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, PageWriteTest,
    ::testing::Values(
        PageCase{"Accepted", {ReadBack(), kCopied}, "WRCV", ""},
        PageCase{"DataOnceThenAccepted", {ReadBack(20, 0x01), ReadBack(), kCopied}, "WRWRCV", ""},
        PageCase{"DataEveryTime",
                 {ReadBack(34, 0x80), ReadBack(3, 0x01), ReadBack(20, 0x10)},
                 "WRWRWR",
                 kData},
        PageCase{"LowAddress", Thrice(ReadBack(0, 0x01)), "WRWRWR", kLow},
        PageCase{"HighAddress", Thrice(ReadBack(1, 0x01)), "WRWRWR", kHigh},
        PageCase{"Overflow", Thrice(ReadBack(2, 0x40)), "WRWRWR", kOverflow},
        PageCase{"EndingOffsetShort", Thrice(ReadBack(2, 0x01)), "WRWRWR", kData},
        PageCase{"PartialByte", Thrice(ReadBack(2, 0x20)), "WRWRWR", kData},
        PageCase{"AlreadyAccepted", Thrice(ReadBack(2, 0x80)), "WRWRWR", kData},
        PageCase{"NoDevice", {}, "WRWRWR", kLow + kHigh + kOverflow + kData},
        PageCase{"CopyNeverAccepted",
                 {ReadBack(), kNotCopied, ReadBack(), kNotCopied, ReadBack(), kNotCopied},
                 "WRCVWRCVWRCV",
                 kNotAccepted},
        PageCase{"CopyAcceptedAtTheLastAttempt",
                 {ReadBack(), kNotCopied, ReadBack(), kNothing, ReadBack(), kCopied},
                 "WRCVWRCVWRCV",
                 ""},
        PageCase{"CopyLookShowsAnotherAddress",
                 {ReadBack(), Bytes{0x21, 0x00, 0x9F}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 ""},
        PageCase{"CopyLookShowsOverflow",
                 {ReadBack(), Bytes{0x20, 0x00, 0xDF}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 ""},
        PageCase{"CopyLookShowsAnotherEndingOffset",
                 {ReadBack(), Bytes{0x20, 0x00, 0x8F}, ReadBack(), kCopied},
                 "WRCVWRCV",
                 ""},
        PageCase{"TheLastAttemptDecides",
                 {ReadBack(), kNotCopied, ReadBack(), kNotCopied, ReadBack(5, 0x04)},
                 "WRCVWRCVWR",
                 kData}),
    [](const ::testing::TestParamInfo<PageCase>& c) { return std::string(c.param.name); });

}  // namespace
