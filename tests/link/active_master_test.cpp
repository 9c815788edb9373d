// The active adapter's master against a scripted COM table with a small
// scripted chip behind it: the selection with its break and its check, the
// reset replies as the link's codes, a transaction in one write and one
// read, transactions queued into one write, and what comes too late or not
// at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "link/active_master.h"
#include "link/bus_master.h"
#include "link/link.h"
#include "link/rom_search.h"
#include "tests/link/fake_serial_port.h"
#include "tests/link/scripted_master.h"
#include "tests/support/capture.h"
#include "tests/support/fresh_link.h"

namespace {

using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr const char* kSelection = "write C1 17 45 5B 09";

// The chip's byte rules as far as the master uses them: the timing byte
// after power-up, command and data mode, 0xE3 doubled in data mode, the
// reset's reply, the parameters written and read back, single bits and the
// search accelerator over a bus with one device on it. What the bus does to a
// data byte is the test's to say.
class ScriptedChip {
 public:
  std::uint8_t resetReply = 0xCD;
  std::function<std::uint8_t(std::uint8_t)> bus = [](std::uint8_t sent) { return sent; };
  // What a read slot shows, slot after slot.
  std::vector<bool> slotReads;
  // The one device that a search finds.
  RomCode device = {0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1};
  milliseconds delay{0};

  std::vector<Answer> operator()(std::uint8_t sent) {
    if (!calibrated_) {
      calibrated_ = sent == 0xC1;
      return {};
    }
    if (dataMode_) {
      return Data(sent);
    }
    return Command(sent);
  }

 private:
  std::vector<Answer> Reply(std::uint8_t value) const { return {{value, false, delay}}; }

  std::vector<Answer> Data(std::uint8_t sent) {
    if (escaped_) {
      escaped_ = false;
      if (sent != 0xE3) {
        dataMode_ = false;
        return Command(sent);
      }
    } else if (sent == 0xE3) {
      escaped_ = true;
      return {};
    }
    return Reply(accelerated_ ? Accelerated(sent) : bus(sent));
  }

  // Four ROM bits of the one device: each the bit read, no fork.
  std::uint8_t Accelerated(std::uint8_t) {
    std::uint8_t reply = 0;
    for (std::size_t i = 0; i < 4; ++i, ++searchBit_) {
      if (RomBit(device, searchBit_)) {
        reply = static_cast<std::uint8_t>(reply | 2U << (2 * i));
      }
    }
    return reply;
  }

  std::vector<Answer> Command(std::uint8_t sent) {
    if (sent == 0xE1) {
      dataMode_ = true;
      return {};
    }
    if ((sent & 0xF1) == 0xC1) {
      searchBit_ = 0;
      return Reply(resetReply);
    }
    if ((sent & 0xE1) == 0xA1) {
      accelerated_ = (sent & 0x10) != 0;
      return {};
    }
    if ((sent & 0xE1) == 0x81) {
      const bool read = (sent & 0x10) != 0 && slotReads.at(slot_++);
      return Reply(static_cast<std::uint8_t>((sent & 0xFC) | (read ? 3 : 0)));
    }
    const std::uint8_t parameter = (sent >> 4) & 7;
    if (parameter == 0) {
      return Reply(static_cast<std::uint8_t>(parameters_[(sent >> 1) & 7] << 1));
    }
    parameters_[parameter] = (sent >> 1) & 7;
    return Reply(static_cast<std::uint8_t>(sent & 0xFE));
  }

  bool calibrated_ = false;
  bool dataMode_ = false;
  bool escaped_ = false;
  bool accelerated_ = false;
  std::size_t searchBit_ = 0;
  std::size_t slot_ = 0;
  std::map<int, int> parameters_;
};

class ActiveMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.respond = [this](std::uint8_t sent) { return chip(sent); };
    StartFreshLink(master);
    CaptureOutput([] { SelectPort(2); });
  }
  // The calls of body alone.
  Calls CallsOf(const std::function<void()>& body) {
    fake.calls.clear();
    body();
    return fake.calls;
  }

  ScriptedChip chip;
  FakeSerialPort fake;
  ActiveMaster master{fake};
};

TEST_F(ActiveMasterTest, SelectionWakesTheChipSetsItUpAndChecksItInOneWrite) {
  fake.calls.erase(fake.calls.begin());  // the open, before anything is known of the port
  EXPECT_EQ(fake.calls, (Calls{"line 9600", "break", "discard", kSelection, "read 4"}));
  // Selected again where no break reaches the chip: the timing byte is a reset.
  std::uint16_t base = 0;
  const Calls again = CallsOf([&] { base = SelectPort(2); });
  EXPECT_NE(base, 0);
  EXPECT_EQ(again, (Calls{"open 2", "line 9600", "break", "discard", kSelection, "read 4",
                          "read 1"}));
  EXPECT_EQ(TouchReset(), Presence);
}

struct ResetCase {
  const char* name;
  std::vector<Answer> reply;
  ResetResult expected;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
  *os << c.name;
}

class ResetReplyTest : public ActiveMasterTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetReplyTest, GivesTheLinksCode) {
  fake.respond = [](std::uint8_t) { return GetParam().reply; };
  EXPECT_EQ(CallsOf([] { EXPECT_EQ(TouchReset(), GetParam().expected); }),
            (Calls{"discard", "write C5", "read 1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ResetReplyTest,
    ::testing::Values(ResetCase{"presence", {{0xCD}}, Presence},
                      ResetCase{"none", {{0xCF}}, NoPresence},
                      ResetCase{"alarm", {{0xEE}}, AlarmThenPresence},
                      ResetCase{"short", {{0xCC}}, ShortCircuit},
                      ResetCase{"no_reply", {}, ShortCircuit},
                      ResetCase{"no_reset_reply", {{0x8D}}, ShortCircuit},
                      ResetCase{"passive_echo", {{0xC5}}, Presence},
                      ResetCase{"held_by_a_converter", {{0xCF, false, milliseconds(255)}},
                                NoPresence},
                      ResetCase{"later_than_a_converter_holds", {{0xCF, false, milliseconds(400)}},
                                ShortCircuit}),
    [](const ::testing::TestParamInfo<ResetCase>& c) { return std::string(c.param.name); });

TEST_F(ActiveMasterTest, ATransactionIsOneWriteAndOneRead) {
  chip.bus = [](std::uint8_t sent) { return sent == 0xFF ? std::uint8_t{0x5A} : sent; };
  Bytes bytes = {0xCC, 0xF0, 0x00, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(CallsOf([&] { RunTransaction(bytes); }),
            (Calls{"discard", "write C5 E1 CC F0 00 00 FF FF E3", "read 7"}));
  EXPECT_EQ(bytes, (Bytes{0xCC, 0xF0, 0x00, 0x00, 0x5A, 0x5A}));
}

// Its replies are all 0x00, which no device sent: the transaction reads as
// one without answers, as on the passive adapter.
TEST_F(ActiveMasterTest, ATransactionOnAShortedBusReadsNothing) {
  chip.resetReply = 0xCC;
  chip.bus = [](std::uint8_t) { return std::uint8_t{0x00}; };
  Bytes bytes = {0xCC, 0xFF};
  const ExchangeTally before = ExchangesSoFar();
  RunTransaction(bytes);
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ExchangesSince(before).unanswered, 2u);
  EXPECT_EQ(TouchReset(), ShortCircuit);
}

TEST_F(ActiveMasterTest, ADataByteE3GoesTwiceAndHasOneReply) {
  Bytes bytes = {0xE3, 0xFF, 0xE3};
  EXPECT_EQ(CallsOf([&] { RunTransaction(bytes); }),
            (Calls{"discard", "write C5 E1 E3 E3 FF E3 E3 E3", "read 4"}));
  EXPECT_EQ(bytes, (Bytes{0xE3, 0xFF, 0xE3}));
  EXPECT_EQ(TouchReset(), Presence);
}

TEST_F(ActiveMasterTest, QueuedTransactionsShareTheWriteOfTheOneThatIsNeeded) {
  chip.bus = [](std::uint8_t sent) { return static_cast<std::uint8_t>(sent & 0x7F); };
  Bytes first = {0xCC, 0x0F};
  Bytes second = {0xCC, 0xFF};
  const ExchangeTally before = ExchangesSoFar();
  const Calls calls = CallsOf([&] {
    QueueTransaction(first, first);
    EXPECT_TRUE(fake.calls.empty());
    RunTransaction(second);
  });
  EXPECT_EQ(calls, (Calls{"discard", "write C5 E1 CC 0F E3 C5 E1 CC FF E3", "read 6"}));
  EXPECT_EQ(first, (Bytes{0x4C, 0x0F}));
  EXPECT_EQ(second, (Bytes{0x4C, 0x7F}));
  const ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, 4u);
  EXPECT_EQ(during.unanswered, 0u);
}

// The port went silent, so the limit allows for no converter; then the
// second transaction's last reply comes after it: that transaction reads
// 0xFF, the first keeps its own, and the late reply is owed, so that the next
// transaction does not take it for one of its own.
TEST_F(ActiveMasterTest, ATransactionWithoutAllItsRepliesReadsFFAndTheRestIsOwed) {
  fake.respond = [](std::uint8_t) { return std::vector<Answer>{}; };
  EXPECT_EQ(TouchReset(), ShortCircuit);
  int replies = 0;
  chip.bus = [&](std::uint8_t sent) {
    ++replies;
    return static_cast<std::uint8_t>(sent & 0x0F);
  };
  fake.respond = [&](std::uint8_t sent) {
    std::vector<Answer> answers = chip(sent);
    if (replies == 4 && !answers.empty()) {
      answers[0].delay = milliseconds(600);
    }
    return answers;
  };
  Bytes first = {0xCC, 0xAA};
  Bytes second = {0xCC, 0xAA};
  const ExchangeTally before = ExchangesSoFar();
  QueueTransaction(first, first);
  RunTransaction(second);
  EXPECT_EQ(first, (Bytes{0x0C, 0x0A}));
  EXPECT_EQ(second, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ExchangesSince(before).unanswered, 2u);
  fake.respond = [this](std::uint8_t sent) { return chip(sent); };
  Bytes third = {0xCC, 0x33};
  const Calls calls = CallsOf([&] { RunTransaction(third); });
  EXPECT_EQ(calls.front(), "read 1");
  EXPECT_EQ(third, (Bytes{0x0C, 0x03}));
}

TEST_F(ActiveMasterTest, APortLostMidWriteReadsFFAndIsAbsentUntilSelectedAgain) {
  fake.respond = [this](std::uint8_t sent) {
    if (sent == 0xE1) {
      fake.Fail(2);
    }
    return chip(sent);
  };
  Bytes bytes = {0xCC, 0xFF};
  const ExchangeTally before = ExchangesSoFar();
  RunTransaction(bytes);
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ExchangesSince(before).unanswered, 2u);
  EXPECT_EQ(TouchReset(), NoComPort);
}

TEST_F(ActiveMasterTest, SlotsAreSingleBitCommandsInOneWrite) {
  chip.slotReads = {true, false};
  std::vector<std::uint8_t> slots = {1, 1, 0};
  EXPECT_EQ(CallsOf([&] {
              EXPECT_EQ(master.ExchangeSlots(UsableComPort{2, 0x2F8}, slots, 3), 3u);
            }),
            (Calls{"discard", "write 95 95 85", "read 3"}));
  EXPECT_EQ(slots, (std::vector<std::uint8_t>{1, 0, 0}));
  fake.respond = [](std::uint8_t) { return std::vector<Answer>{}; };
  EXPECT_EQ(master.ExchangeSlots(UsableComPort{2, 0x2F8}, slots, 3), 0u);
  EXPECT_EQ(slots, (std::vector<std::uint8_t>{1, 1, 1}));
}

// A pass is one write: the reset, Search ROM, and the accelerator's 16
// bytes, which carry the choices (none here: all 0) and come back with the
// directions taken and the forks.
TEST_F(ActiveMasterTest, ASearchPassIsOneWriteThroughTheAccelerator) {
  RomSearchResult found;
  const ExchangeTally before = ExchangesSoFar();
  const Calls calls = CallsOf([&] { found = SearchRom(); });
  // Search ROM and the accelerator's bytes count as exchanged, all answered.
  const ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, 17u);
  EXPECT_EQ(during.unanswered, 0u);
  EXPECT_EQ(calls, (Calls{"discard", "write C5 E1 F0 E3 B5 E1 " + HexBytes(Bytes(16, 0)) + " E3 A5",
                          "read 18"}));
  EXPECT_EQ(found.reset, Presence);
  EXPECT_EQ(found.codes, std::vector<RomCode>{chip.device});
  EXPECT_FALSE(found.cutShort);
}

struct NoChipCase {
  const char* name;
  std::function<std::vector<Answer>(std::uint8_t)> respond;
};

void PrintTo(const NoChipCase& c, std::ostream* os) {
  *os << c.name;
}

class NoChipTest : public ActiveMasterTest, public ::testing::WithParamInterface<NoChipCase> {};

// A passive adapter echoes, a port with nothing on it says nothing: either
// fails the check, is reported, and then costs nothing until selected again.
TEST_P(NoChipTest, IsReportedAndThenAnswersNothing) {
  fake.respond = GetParam().respond;
  const Calls selection = CallsOf([] { CaptureOutput([] { SelectPort(2); }); });
  EXPECT_EQ(selection.back(), "report 2: no active adapter answers");
  Bytes bytes = {0xCC, 0xFF};
  const ExchangeTally before = ExchangesSoFar();
  const Calls calls = CallsOf([&] {
    EXPECT_EQ(TouchReset(), ShortCircuit);
    RunTransaction(bytes);
  });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(ExchangesSince(before).unanswered, 2u);
  // A search pass too: Search ROM and the accelerator's 16 bytes.
  const ExchangeTally beforeSearch = ExchangesSoFar();
  EXPECT_EQ(SearchRom().reset, ShortCircuit);
  EXPECT_EQ(ExchangesSince(beforeSearch).unanswered, 17u);
  fake.respond = [this](std::uint8_t sent) { return chip(sent); };
  CaptureOutput([] { SelectPort(2); });
  EXPECT_EQ(TouchReset(), Presence);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, NoChipTest,
    ::testing::Values(NoChipCase{"passive_echo",
                                 [](std::uint8_t sent) { return std::vector<Answer>{{sent}}; }},
                      NoChipCase{"nothing", [](std::uint8_t) { return std::vector<Answer>{}; }},
                      // Every byte answered, the last answer late: owed, so
                      // that the next selection does not take it for its own.
                      NoChipCase{"answers_every_byte",
                                 [](std::uint8_t sent) {
                                   return std::vector<Answer>{
                                       {static_cast<std::uint8_t>(sent & 0x41), false,
                                        milliseconds(sent == 0x09 ? 300 : 0)}};
                                 }}),
    [](const ::testing::TestParamInfo<NoChipCase>& c) { return std::string(c.param.name); });

}  // namespace
