// Search ROM and Alarm Search as host software runs them, through the UART's
// registers, on one device and on two.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/machine.h"
#include "tests/sim/register_program.h"
#include "tests/sim/rom_search.h"

namespace sim {
namespace {

using testing::RegisterProgram;
using testing::RomSearch;
using testing::SearchBus;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kBase = 0x2F8;
// Differs from the standard code first at bit 0 (1 here, 0 there), and later again.
constexpr RomCode kSecondRom{0x09, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0x00};

// Resets and slots as the link sends them: the reset byte at divisor 11, a
// slot byte at divisor 1, bit 0 of the echo read.
class RegisterHost {
 public:
  RegisterHost(Machine& machine, std::uint16_t base) : program_(machine, base) {
    program_.SetUp(1);
  }
  bool Reset() {
    const std::vector<testing::Echo> echoes = program_.Reset();
    return echoes.size() == 1 && echoes[0].data != 0xF0;
  }
  bool Slot(bool bit) {
    const auto echo = program_.Send(bit ? 0xFF : 0x00);
    return echo && (echo->data & 1) != 0;
  }
  // Read Memory from address on, without a reset: the selected device answers.
  Bytes ReadMemory(std::uint8_t address, std::size_t count) {
    program_.TouchAll({0xF0, address, 0x00});
    return program_.ReadBytes(count);
  }

 private:
  RegisterProgram program_;
};

TEST(SearchRomTest, FindsTheDeviceOfOwmemSimsMachineAndNothingOnTheEmptyBus) {
  const std::unique_ptr<Machine> pc = MakeStandardPc();
  RegisterHost com2(*pc, 0x2F8);
  EXPECT_EQ(SearchBus(com2), std::vector<RomCode>{kStandardRomCode});
  RegisterHost com1(*pc, 0x3F8);
  EXPECT_TRUE(SearchBus(com1).empty());
}

class TwoDeviceSearchTest : public ::testing::Test {
 protected:
  TwoDeviceSearchTest() {
    std::iota(first_.Memory().begin(), first_.Memory().end(), std::uint8_t{0});
    // The complement, so that the two read together would give zeros.
    for (std::size_t a = 0; a < second_.Memory().size(); ++a) {
      second_.Memory()[a] = static_cast<std::uint8_t>(0xFF - a);
    }
  }

  Machine machine_;
  Bus& bus_ = machine_.AddComPort(2, kBase).bus();
  MemoryDevice& first_ = bus_.AddDevice(kStandardRomCode);
  MemoryDevice& second_ = bus_.AddDevice(kSecondRom);
  RegisterHost host_{machine_, kBase};
};

// The codes first differ at bit 0: the first pass takes 0 there and finds
// the standard device; the other drops out and stays silent where the codes
// differ again, so the pass sees one discrepancy only. After the next reset
// it takes part again and the second pass finds it.
TEST_F(TwoDeviceSearchTest, FindsBothCodesInTwoPasses) {
  RomSearch search;
  EXPECT_EQ(search.Next(host_), kStandardRomCode);
  EXPECT_EQ(search.Discrepancies(), 1);
  EXPECT_EQ(search.Next(host_), kSecondRom);
  EXPECT_EQ(search.Next(host_), std::nullopt);
}

TEST_F(TwoDeviceSearchTest, TheDeviceFoundAnswersReadMemoryAlone) {
  RomSearch search;
  ASSERT_EQ(search.Next(host_), kStandardRomCode);
  EXPECT_EQ(host_.ReadMemory(0x10, 3), (Bytes{0x10, 0x11, 0x12}));
  ASSERT_EQ(search.Next(host_), kSecondRom);
  EXPECT_EQ(host_.ReadMemory(0x10, 3), (Bytes{0xEF, 0xEE, 0xED}));
}

TEST_F(TwoDeviceSearchTest, AlarmSearchFindsNoDevice) {
  RomSearch search;
  EXPECT_EQ(search.Next(host_, testing::kAlarmSearch), std::nullopt);
  EXPECT_EQ(search.Discrepancies(), 0);
}

}  // namespace
}  // namespace sim
