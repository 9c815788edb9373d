// The memory devices through the registers: ROM commands and memory commands
// as a program sends them, one slot byte per bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/machine.h"
#include "tests/sim/register_program.h"

namespace sim {
namespace {

using testing::RegisterProgram;
using Bytes = std::vector<std::uint8_t>;

// Machine and program must use the same base, since RegisterProgram reaches the UART through this
// address and not through the port object.
constexpr std::uint16_t kBase = 0x2F8;
constexpr RomCode kSecondRom{0x08, 0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0x00};

Bytes AsBytes(const RomCode& rom) {
  return Bytes(rom.begin(), rom.end());
}

// The CRC the devices append to their ROM code: x^8 + x^5 + x^4 + 1, LSB first.
std::uint8_t RomCrc(const RomCode& rom) {
  std::uint8_t crc = 0;
  // The loop stops one byte short because the eighth byte is the CRC itself, so seven bytes are
  // fed in.
  for (std::size_t i = 0; i + 1 < rom.size(); ++i) {
    std::uint8_t byte = rom[i];
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) {
        // 0x8C is the polynomial's low byte 0x31 (x^5, x^4 and 1) with its bits reversed, which
        // suits a register that shifts right.
        crc ^= 0x8C;
      }
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

// Fixture for one recorded bus on COM2. The members initialise in declaration order before the
// constructor body runs, so bus_ and program_ must stay below machine_, which both refer to.
// Devices are left to the tests, because their number and state differ.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    bus_.RecordTransactions();
    program_.SetUp(1);
  }

  // The reset inside program_.Reset() ends whatever the previous transaction left open and leaves
  // the divisor at 1 for the slots. Answers to the sent bytes are dropped; the result holds just
  // the reads. A missing echo also reads as 0xFF, so an answer of ones does not prove that a
  // device spoke.
  Bytes Transaction(const Bytes& sent, std::size_t reads) {
    program_.Reset();
    program_.TouchAll(sent);
    return program_.ReadBytes(reads);
  }
  void WriteScratchpad(std::uint16_t address, const Bytes& data) {
    // 0xCC is Skip ROM, which addresses the bus without a code; 0x0F is Write Scratchpad, and the
    // address goes low byte first.
    Bytes sent{0xCC, 0x0F, Low(address), High(address)};
    sent.insert(sent.end(), data.begin(), data.end());
    Transaction(sent, 0);
  }
  // The device answers with TA1, TA2 and E/S before the data, so three reads end at E/S, at index
  // 2.
  Bytes ReadScratchpad(std::size_t reads) { return Transaction({0xCC, 0xAA}, reads); }
  // Copy Scratchpad takes the target address and E/S as its authorization, so callers normally
  // pass the E/S they have just read back.
  void Copy(std::uint16_t address, std::uint8_t endingStatus) {
    Transaction({0xCC, 0x55, Low(address), High(address), endingStatus}, 0);
  }
  static std::uint8_t Low(std::uint16_t address) { return static_cast<std::uint8_t>(address); }
  static std::uint8_t High(std::uint16_t address) {
    return static_cast<std::uint8_t>(address >> 8);
  }

  Machine machine_;
  Bus& bus_ = machine_.AddComPort(2, kBase).bus();
  RegisterProgram program_{machine_, kBase};
};

TEST(StandardPc, RomCodeCarriesItsCrc) {
  EXPECT_EQ(RomCrc(kStandardRomCode), kStandardRomCode[7]);
}

TEST_F(DeviceTest, ReadRomGivesTheRomCodeInBusOrder) {
  bus_.AddDevice(kStandardRomCode);
  EXPECT_EQ(Transaction({0x33}, 8), AsBytes(kStandardRomCode));
}

// The line is a wired AND: a device sending 0 pulls it low whatever the other one sends, so a 1
// needs both.
TEST_F(DeviceTest, TwoDevicesAnswerReadRomWithTheAndOfTheirCodes) {
  bus_.AddDevice(kStandardRomCode);
  bus_.AddDevice(kSecondRom);
  Bytes expected;
  for (std::size_t i = 0; i < kStandardRomCode.size(); ++i) {
    expected.push_back(static_cast<std::uint8_t>(kStandardRomCode[i] & kSecondRom[i]));
  }
  EXPECT_EQ(Transaction({0x33}, 8), expected);
}

TEST_F(DeviceTest, MatchRomSelectsOneOfTwoDevices) {
  bus_.AddDevice(kStandardRomCode).Memory()[3] = 0x11;
  bus_.AddDevice(kSecondRom).Memory()[3] = 0x22;
  for (const auto& [rom, value] :
       {std::pair{kStandardRomCode, 0x11}, std::pair{kSecondRom, 0x22}}) {
    // 0x55 is Match ROM, followed by the eight code bytes; then Read Memory starts at address
    // 0x0003. The two values share no bits, so both devices answering together would give 0x00,
    // and neither answering 0xFF.
    Bytes sent{0x55};
    sent.insert(sent.end(), rom.begin(), rom.end());
    sent.insert(sent.end(), {0xF0, 0x03, 0x00});
    EXPECT_EQ(Transaction(sent, 1), Bytes{static_cast<std::uint8_t>(value)});
  }
}

TEST_F(DeviceTest, ReadMemoryRunsOnToTheEndThenReadsOnes) {
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  device.Memory()[0x7E] = 0x12;
  device.Memory()[0x7F] = 0x34;
  EXPECT_EQ(Transaction({0xCC, 0xF0, 0x7E, 0x00}, 4), (Bytes{0x12, 0x34, 0xFF, 0xFF}));
  // Address 0x0180 lies above the 128 bytes. A device that kept just the low seven bits would
  // answer from address 0 instead of sending ones.
  EXPECT_EQ(Transaction({0xCC, 0xF0, 0x80, 0x01}, 2), (Bytes{0xFF, 0xFF}));
}

TEST_F(DeviceTest, EveryTransactionBeginsAfresh) {
  bus_.AddDevice(kStandardRomCode).Memory()[5] = 0x55;
  // Three bytes into a read the device still has more to send; the next reset must abandon that
  // read and take 0xCC as a new ROM command.
  Transaction({0xCC, 0xF0, 0x00, 0x00}, 3);
  EXPECT_EQ(Transaction({0xCC, 0xF0, 0x05, 0x00}, 1), Bytes{0x55});
}

// Write Scratchpad: E/S holds the ending offset, OF when data ran past offset
// 31, PF when the last byte was cut short by the reset.
struct ScratchpadCase {
  const char* name;
  std::uint16_t address;
  Bytes data;
  int extraSlots;  // slots of a byte left unfinished before the reset
  // The low five bits are the ending offset, 0x20 is PF and 0x40 is OF.
  std::uint8_t endingStatus;
};

class WriteScratchpadTest : public DeviceTest,
                            public ::testing::WithParamInterface<ScratchpadCase> {};

TEST_P(WriteScratchpadTest, EndingStatusAndReadBack) {
  const ScratchpadCase& c = GetParam();
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  program_.Reset();
  program_.TouchAll({0xCC, 0x0F, Low(c.address), High(c.address)});
  program_.TouchAll(c.data);
  // Fewer than eight slots leave a byte incomplete. The reset that opens ReadScratchpad below then
  // cuts it short, which sets PF.
  for (int slot = 0; slot < c.extraSlots; ++slot) {
    program_.Send(0xFF);
  }
  // TA1, TA2, E/S, the pad from the target offset to its end, then ones.
  Bytes expected{Low(c.address), High(c.address), c.endingStatus};
  // The low five address bits are the offset in the pad. For 0x001E that is 30, so the pad part is
  // two bytes long and two of the four data bytes are expected back: 1E 00 5F 01 02 FF.
  const auto first = static_cast<std::size_t>(c.address & 0x1F);
  Bytes pad(32 - first, 0x00);
  std::copy_n(c.data.begin(), std::min(c.data.size(), pad.size()), pad.begin());
  expected.insert(expected.end(), pad.begin(), pad.end());
  expected.push_back(0xFF);

  EXPECT_EQ(ReadScratchpad(expected.size()), expected);
  EXPECT_EQ(device.EndingStatus(), c.endingStatus);
  EXPECT_EQ(device.TargetAddress(), c.address);
}

// RunsPastTheEnd gives OF 0x40 with offset 0x1F, so 0x5F; CutShort gives PF 0x20 with offset 3,
// the last whole byte, so 0x23.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteScratchpadTest,
    ::testing::Values(ScratchpadCase{"OneByte", 0x0010, {0x41}, 0, 0x10},
                      ScratchpadCase{"LastOffset", 0x007F, {0x41}, 0, 0x1F},
                      ScratchpadCase{"RunsPastTheEnd", 0x001E, {1, 2, 3, 4}, 0, 0x5F},
                      ScratchpadCase{"CutShort", 0x0003, {0x77}, 3, 0x23},
                      ScratchpadCase{"BeyondTheMemory", 0x0180, {0x99}, 0, 0x00}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeviceTest, ReadScratchpadSendsToTheEndOfThePadThenOnes) {
  bus_.AddDevice(kStandardRomCode);
  WriteScratchpad(0x001D, {0xA1, 0xA2, 0xA3});
  EXPECT_EQ(ReadScratchpad(8), (Bytes{0x1D, 0x00, 0x1F, 0xA1, 0xA2, 0xA3, 0xFF, 0xFF}));
}

// Copy Scratchpad: only with TA1, TA2 and E/S as the device holds them and PF
// clear; addresses above 0x7F stay untouched.
struct CopyCase {
  const char* name;
  std::uint16_t address;
  int extraSlots;
  std::uint16_t authorizedAddress;
  // Zero sends the true E/S, so the other conditions decide the outcome.
  std::uint8_t endingStatusChange;  // XORed into the E/S that was read back
  bool writeProtected;
  // Whether the device accepts the copy and sets AA, which can happen without a memory byte
  // changing.
  bool copied;
};

class CopyScratchpadTest : public DeviceTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyScratchpadTest, CopiesOnlyWithTheRightAuthorization) {
  const CopyCase& c = GetParam();
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  device.SetWriteProtected(c.writeProtected);
  program_.Reset();
  program_.TouchAll({0xCC, 0x0F, Low(c.address), High(c.address), 0x5C});
  for (int slot = 0; slot < c.extraSlots; ++slot) {
    program_.Send(0xFF);
  }
  // This read also supplies the reset that cuts off the extra slots. In PartialByte the E/S
  // therefore carries PF, and the copy is refused although the authorization matches exactly.
  const std::uint8_t endingStatus = ReadScratchpad(3)[2];
  // A copy of the contents, taken before the command, so the comparison below also catches writes
  // to other addresses.
  const auto before = device.Memory();

  Copy(c.authorizedAddress, static_cast<std::uint8_t>(endingStatus ^ c.endingStatusChange));

  auto expected = before;
  // At 0x0180 the copy is accepted and AA is set, yet no byte of the memory may change.
  if (c.copied && c.address < 0x80) {
    expected[c.address] = 0x5C;
  }
  EXPECT_EQ(device.Memory(), expected);
  EXPECT_EQ((device.EndingStatus() & 0x80) != 0, c.copied) << "AA";
  EXPECT_EQ(ReadScratchpad(3)[2], device.EndingStatus());
}

// WrongHighAddress keeps the low byte 0x42 and changes TA2 alone, so a device comparing just TA1
// would fail here. WrongEndingStatus turns 0x02 into 0x03.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyScratchpadTest,
    ::testing::Values(CopyCase{"Matching", 0x0042, 0, 0x0042, 0x00, false, true},
                      CopyCase{"LastAddress", 0x007F, 0, 0x007F, 0x00, false, true},
                      CopyCase{"WrongLowAddress", 0x0042, 0, 0x0043, 0x00, false, false},
                      CopyCase{"WrongHighAddress", 0x0042, 0, 0x0142, 0x00, false, false},
                      CopyCase{"WrongEndingStatus", 0x0042, 0, 0x0042, 0x01, false, false},
                      CopyCase{"PartialByte", 0x0042, 5, 0x0042, 0x00, false, false},
                      CopyCase{"AboveTheMemory", 0x0180, 0, 0x0180, 0x00, false, true},
                      CopyCase{"WriteProtected", 0x0042, 0, 0x0042, 0x00, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DeviceTest, CopiesEveryWrittenByteOfThePad) {
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  WriteScratchpad(0x0020, {0x10, 0x20, 0x30});
  Copy(0x0020, ReadScratchpad(3)[2]);
  // The read covers 0x1F to 0x23, one byte either side of the three copied, to show that the
  // neighbours keep their zeros.
  EXPECT_EQ(Transaction({0xCC, 0xF0, 0x1F, 0x00}, 5), (Bytes{0x00, 0x10, 0x20, 0x30, 0x00}));
  EXPECT_EQ(device.Memory()[0x21], 0x20);
}

// A whole page in one scratchpad cycle: 32 bytes written from offset 0 end at
// offset 31 with no flag (E/S 0x1F); the copy sets AA (0x9F) unless the
// memory is write-protected, which leaves both AA and the memory as they were.
TEST_F(DeviceTest, APageIsWrittenReadBackAndCopiedInOneCycle) {
  MemoryDevice& device = bus_.AddDevice(kStandardRomCode);
  Bytes page(32);
  for (std::size_t i = 0; i < page.size(); ++i) {
    // The values 0xA0 to 0xBF are distinct and nonzero, so a misplaced byte shows and the count of
    // zeros below is exact.
    page[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  for (const bool writeProtected : {false, true}) {
    device.SetWriteProtected(writeProtected);
    // The first round leaves the page in memory. Without clearing it, the protected round could
    // not tell a refused copy from one that went through.
    device.Memory().fill(0x00);
    WriteScratchpad(0x0040, page);
    Bytes readBack{0x40, 0x00, 0x1F};
    readBack.insert(readBack.end(), page.begin(), page.end());
    readBack.push_back(0xFF);
    EXPECT_EQ(ReadScratchpad(readBack.size()), readBack);

    Copy(0x0040, 0x1F);
    const std::uint8_t copied = writeProtected ? 0x1F : 0x9F;
    EXPECT_EQ(ReadScratchpad(3), (Bytes{0x40, 0x00, copied})) << writeProtected;
    const Bytes memory(device.Memory().begin() + 0x40, device.Memory().begin() + 0x60);
    EXPECT_EQ(memory, writeProtected ? Bytes(32, 0x00) : page);
    // 128 zeros mean nothing was written; 96 are left when 32 bytes were.
    EXPECT_EQ(std::count(device.Memory().begin(), device.Memory().end(), 0x00),
              writeProtected ? 128 : 96);
  }
}

TEST_F(DeviceTest, FlippedBitsAreSeededAndShowOnTheLine) {
  // Setting the rate and seed before each read restarts the flip sequence, which is what makes two
  // reads with one seed comparable.
  auto readWithFlips = [this](double rate, std::uint32_t seed) {
    bus_.Device(0).SetBitFlips(rate, seed);
    return Transaction({0x33}, 8);
  };
  bus_.AddDevice(kStandardRomCode);
  Bytes inverted;
  for (std::uint8_t byte : kStandardRomCode) {
    inverted.push_back(static_cast<std::uint8_t>(~byte));
  }
  EXPECT_EQ(readWithFlips(0.0, 1), AsBytes(kStandardRomCode));
  // At rate 1.0 the command 0x33 is still understood, so the flips act on the bits the device
  // sends and not on those it receives.
  EXPECT_EQ(readWithFlips(1.0, 1), inverted);
  const std::vector<BusByte>& onTheLine = bus_.Transactions().back().bytes;
  ASSERT_EQ(onTheLine.size(), 9u);
  // Entry 0 is the command, so entry 8 is the last ROM byte: 0xFF as written by the read slots,
  // and the inverted byte as seen on the line.
  EXPECT_EQ(onTheLine[8], (BusByte{0xFF, inverted[7]}));

  const Bytes someFlipped = readWithFlips(0.1, 7);
  EXPECT_NE(someFlipped, AsBytes(kStandardRomCode));
  EXPECT_EQ(readWithFlips(0.1, 7), someFlipped);
  EXPECT_NE(readWithFlips(0.1, 8), someFlipped);
}

}  // namespace
}  // namespace sim
