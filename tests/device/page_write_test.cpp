// The page write against a scripted bus master, where what each Read
// Scratchpad shows can be staged attempt by attempt: the retries, what is
// copied and when, what the last attempt found, and each transaction as a
// reset and one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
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

// One page written by itself: what writing it came to.
PageWrite WriteMemoryPage(std::uint16_t pageAddress,
                          std::span<const std::uint8_t, kPageSize> values) {
  PageWrite written;
  WriteMemoryPages(pageAddress, values,
                   [&written](std::uint16_t, const PageWrite& page) { written = page; });
  return written;
}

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

// A device's scratchpad as far as the page writes use it: Write Scratchpad
// keeps the target and the data, Read Scratchpad shows them with E/S (AA once
// copied), Copy Scratchpad is taken unless the test refuses it.
class ScratchpadDevice {
 public:
  int refusedCopies = 0;

  std::size_t operator()(std::span<std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xCC) {
      return bytes.size();
    }
    switch (bytes[1]) {
      case 0x0F:
        target_ = {bytes[2], bytes[3]};
        data_.assign(bytes.begin() + 4, bytes.end());
        copied_ = false;
        break;
      case 0x55:
        copied_ = refusedCopies-- <= 0;
        break;
      case 0xAA: {
        Bytes shown{target_[0], target_[1],
                    static_cast<std::uint8_t>(copied_ ? 0x9F : 0x1F)};
        shown.insert(shown.end(), data_.begin(), data_.end());
        for (std::size_t read = 0; read + 2 < bytes.size(); ++read) {
          bytes[read + 2] = read < shown.size() ? shown[read] : 0xFF;
        }
        break;
      }
      default:
        break;
    }
    return bytes.size();
  }

 private:
  std::array<std::uint8_t, 2> target_{};
  Bytes data_;
  bool copied_ = false;
};

// What each of the four pages came to, and the round trips in order with
// the number of transactions each carried ("2 4 4 4 2").
struct PagesWritten {
  std::vector<PageWrite> pages;
  std::string roundTrips;
};

// The whole memory, byte a holding a.
Bytes CountingMemory() {
  Bytes values(kMemorySize);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<std::uint8_t>(i);
  }
  return values;
}

PagesWritten WriteFourPages(ScriptedMaster& master) {
  const Bytes values = CountingMemory();
  PagesWritten written;
  WriteMemoryPages(0, values, [&](std::uint16_t address, const PageWrite& page) {
    EXPECT_EQ(address, written.pages.size() * kPageSize);
    written.pages.push_back(page);
  });
  AwaitTransactions();
  for (const std::string& call : master.calls) {
    if (call.starts_with("round trip of ")) {
      written.roundTrips += (written.roundTrips.empty() ? "" : " ") + call.substr(14);
    }
  }
  return written;
}

// Where transactions share round trips, a page's copy and check go with the
// next page's write and read-back: four pages in five round trips.
TEST(PagesTest, ShareRoundTripsWhereTheMasterCarriesSeveral) {
  ScriptedMaster master;
  master.carriesSeveral = true;
  SelectComTwoOn(master);
  ScratchpadDevice device;
  master.answerBlock = std::ref(device);
  const PagesWritten written = WriteFourPages(master);
  EXPECT_EQ(written.roundTrips, "2 4 4 4 2");
  ASSERT_EQ(written.pages.size(), 4u);
  for (const PageWrite& page : written.pages) {
    EXPECT_TRUE(page.copied);
    EXPECT_EQ(page.attempts, 1);
  }
}

// The first page's copy refused once: the next page's read-back that went
// with its check is not taken, since the retry writes the scratchpad again.
TEST(PagesTest, ARetriedPageWritesTheNextOneAgain) {
  ScriptedMaster master;
  master.carriesSeveral = true;
  SelectComTwoOn(master);
  ScratchpadDevice device;
  device.refusedCopies = 1;
  master.answerBlock = std::ref(device);
  const PagesWritten written = WriteFourPages(master);
  EXPECT_EQ(written.roundTrips, "2 4 2 4 4 4 2");
  ASSERT_EQ(written.pages.size(), 4u);
  EXPECT_EQ(written.pages[0].attempts, 2);
  for (const PageWrite& page : written.pages) {
    EXPECT_TRUE(page.copied);
    EXPECT_FALSE(page.faults.Any());
  }
}

// A master that runs each transaction at once sees the pages written one
// after another, exactly as each alone.
TEST(PagesTest, RunOneAfterAnotherOnAMasterThatCarriesOne) {
  ScriptedMaster together;
  SelectComTwoOn(together);
  ScratchpadDevice device;
  device.refusedCopies = 1;
  together.answerBlock = std::ref(device);
  WriteFourPages(together);

  ScriptedMaster alone;
  SelectComTwoOn(alone);
  ScratchpadDevice again;
  again.refusedCopies = 1;
  alone.answerBlock = std::ref(again);
  const Bytes values = CountingMemory();
  for (std::uint16_t page = 0; page < kMemorySize; page += kPageSize) {
    WriteMemoryPage(page, std::span<const std::uint8_t, kPageSize>(values.data() + page, kPageSize));
  }
  EXPECT_EQ(together.calls, alone.calls);
}

}  // namespace
