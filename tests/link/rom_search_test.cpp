// Search ROM over a scripted bus: the CRC of a code, the tree walk from pass
// to pass, every device found and none taken whose code does not fit, one
// round trip a ROM bit on a master that makes a pass of single slots, and the
// check for one chosen device.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/rom_search.h"
#include "tests/link/scripted_master.h"
#include "tests/link/search_bus.h"

namespace {

using Prefix = std::array<std::uint8_t, 7>;

// A code from its family and serial bytes, with the CRC that fits them.
RomCode WithCrc(const Prefix& prefix) {
  RomCode code{};
  std::ranges::copy(prefix, code.begin());
  code[7] = RomCrc(prefix);
  return code;
}

RomCode Flipped(RomCode code, std::size_t bit) {
  SetRomBit(code, bit, !RomBit(code, bit));
  return code;
}

const RomCode kFirst = WithCrc({0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
// Differs from kFirst first in ROM bit 0, and first in bit 55, the last one
// before the CRC (two codes that differ only in the CRC cannot both fit).
const RomCode kSecond = WithCrc({0x09, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
const RomCode kLastSerialBit = WithCrc({0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0x3C});
const RomCode kThird = WithCrc({0x28, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6});

TEST(RomCrcTest, IsTheCrcThatDevicesSendInTheirEighthByte) {
  // The simulated device's code, and a code from the 1-Wire CRC's
  // documentation (family 02, serial 00000001B81C, CRC A2).
  EXPECT_TRUE(RomCrcFits({0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1}));
  EXPECT_TRUE(RomCrcFits({0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2}));
  // Every single bit flipped makes it not fit.
  for (std::size_t bit = 0; bit < kRomBits; ++bit) {
    EXPECT_FALSE(RomCrcFits(Flipped(kFirst, bit))) << "bit " << bit;
  }
}

struct SearchCase {
  const char* name;
  std::vector<SearchBus::Device> devices;
  ResetResult reset;
  std::vector<RomCode> found;
  bool cutShort;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.name;
}

class RomSearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override { SelectComTwoOn(master); }
  ScriptedMaster master;
};

TEST_P(RomSearchTest, FindsEveryDeviceWhoseCodeFits) {
  SearchBus bus(GetParam().devices);
  bus.Serve(master);
  const RomSearchResult result = SearchRom();
  EXPECT_EQ(result.reset, GetParam().reset);
  EXPECT_EQ(result.codes, GetParam().found);
  EXPECT_EQ(result.cutShort, GetParam().cutShort);
}

// A pass is 8 command slots and 64 x 3 slots; the third device vanishes in
// the second pass, half-way through its code.
constexpr std::size_t kCommandSlots = 8;
constexpr std::size_t kSlotsPerBit = 3;
constexpr std::size_t kSlotsPerPass = kCommandSlots + kSlotsPerBit * kRomBits;
constexpr std::size_t kHalfWayThroughTheSecondPass =
    kSlotsPerPass + kCommandSlots + kSlotsPerBit * kRomBits / 2;

INSTANTIATE_TEST_SUITE_P(
    Buses, RomSearchTest,
    ::testing::Values(
        SearchCase{"one_device", {{kFirst}}, Presence, {kFirst}, false},
        SearchCase{"two_devices_apart_in_the_first_bit",
                   {{kSecond}, {kFirst}},
                   Presence,
                   {kFirst, kSecond},
                   false},
        SearchCase{"two_devices_apart_in_the_last_serial_bit",
                   {{kFirst}, {kLastSerialBit}},
                   Presence,
                   {kLastSerialBit, kFirst},
                   false},
        SearchCase{"three_devices",
                   {{kThird}, {kFirst}, {kSecond}},
                   Presence,
                   {kFirst, kThird, kSecond},
                   false},
        SearchCase{"no_device", {}, NoPresence, {}, false},
        SearchCase{"a_device_that_vanishes_during_a_pass",
                   {{kFirst}, {kSecond}, {kThird, kHalfWayThroughTheSecondPass}},
                   Presence,
                   {kFirst},
                   true},
        SearchCase{"a_code_whose_crc_does_not_fit", {{Flipped(kFirst, 20)}}, Presence, {}, true},
        // The walk reaches the fork in the last bit (CRC 7D: 0 first), whose
        // second branch cannot fit.
        SearchCase{"codes_apart_only_in_the_crc",
                   {{Flipped(kLastSerialBit, 63)}, {kLastSerialBit}},
                   Presence,
                   {kLastSerialBit},
                   true},
        SearchCase{"the_only_device_leaves_after_the_first_pass",
                   {{kFirst, kSlotsPerPass + 2}, {kSecond, kSlotsPerPass + 2}},
                   Presence,
                   {kFirst},
                   true}),
    [](const ::testing::TestParamInfo<SearchCase>& c) { return std::string(c.param.name); });

TEST(RomSearchPassTest, IsOneResetAndOneExchangeOfSlotsForEachRomBit) {
  ScriptedMaster master;
  SelectComTwoOn(master);
  SearchBus bus(std::vector<SearchBus::Device>{kFirst});
  bus.Serve(master);
  SearchRom();
  ASSERT_EQ(master.calls.size(), 1U + 65U);
  EXPECT_EQ(master.calls[0], "reset 2 at 2F8, 2 ticks");
  // Search ROM (F0, least significant bit first) with the reads of bit 0.
  EXPECT_EQ(master.calls[1], "slots 2 at 2F8: 0 0 0 0 1 1 1 1 1 1, 3 ticks");
  // Bit 0 of 08 is 0: that direction goes with the reads of bit 1.
  EXPECT_EQ(master.calls[2], "slots 2 at 2F8: 0 1 1, 3 ticks");
  // The last direction alone: bit 63 of CRC F1 is 1.
  EXPECT_EQ(master.calls[65], "slots 2 at 2F8: 1, 3 ticks");
}

// Each slot byte counts in the tally of exchanges; where nothing echoes the
// reset, the command and the first reads still go, so that the tally shows it.
TEST(RomSearchPassTest, CountsItsSlotsInTheTally) {
  ScriptedMaster master;
  SelectComTwoOn(master);
  SearchBus bus(std::vector<SearchBus::Device>{kFirst});
  bus.Serve(master);
  ExchangeTally before = ExchangesSoFar();
  SearchRom();
  ExchangeTally during = ExchangesSince(before);
  EXPECT_EQ(during.bytes, kSlotsPerPass);
  EXPECT_EQ(during.unanswered, 0U);
  EXPECT_EQ(during.silentResets, 0U);

  master.answerReset = [] { return ResetAnswer{}; };
  master.answerSlots = [](std::span<std::uint8_t> slots) {
    std::ranges::fill(slots, 1);
    return std::size_t{0};
  };
  master.calls.clear();
  before = ExchangesSoFar();
  EXPECT_EQ(SearchRom().reset, ShortCircuit);
  during = ExchangesSince(before);
  EXPECT_EQ(master.calls.size(), 2U);
  EXPECT_EQ(during.bytes, kCommandSlots + 2);
  EXPECT_EQ(during.unanswered, kCommandSlots + 2);
  EXPECT_EQ(during.silentResets, 1U);
}

TEST(NextSearchChoicesTest, TakesTheOtherBranchAtTheHighestForkThatWentZero) {
  SearchPass pass;
  pass.code = {0x05, 0, 0, 0, 0, 0, 0, 0x80};
  SetRomBit(pass.forks, 1, true);
  SetRomBit(pass.forks, 40, true);
  SetRomBit(pass.forks, 63, true);
  EXPECT_EQ(NextSearchChoices(pass), (RomCode{0x05, 0, 0, 0, 0, 0x01, 0, 0}));
  SetRomBit(pass.code, 40, true);
  SetRomBit(pass.code, 1, true);
  EXPECT_EQ(NextSearchChoices(pass), std::nullopt);
}

TEST(DeviceAnswersTest, FollowsTheChosenCodeInOnePass) {
  ScriptedMaster master;
  SelectComTwoOn(master);
  SearchBus bus({{kFirst}, {kThird}});
  bus.Serve(master);
  EXPECT_TRUE(DeviceAnswers(kThird));
  EXPECT_EQ(std::ranges::count_if(
                master.calls, [](const std::string& call) { return call.starts_with("reset"); }),
            1);
  EXPECT_TRUE(DeviceAnswers(kFirst));
  EXPECT_FALSE(DeviceAnswers(kSecond));
  EXPECT_FALSE(DeviceAnswers(Flipped(kThird, 63)));
}

TEST(DeviceAnswersTest, NothingAnswersWithoutAUsablePort) {
  ScriptedMaster master;
  SelectComTwoOn(master);
  SearchBus bus(std::vector<SearchBus::Device>{kFirst});
  bus.Serve(master);
  master.Fail(2);
  EXPECT_FALSE(DeviceAnswers(kFirst));
  EXPECT_EQ(SearchRom().reset, NoComPort);
  EXPECT_EQ(master.calls, std::vector<std::string>{});
}

}  // namespace
