/*
 * Drives the dump (1), single write (2) and fill (3) commands through whole sessions with the
 * simulated device on COM2. The tests compare the printed text, and then look either at the
 * device's memory or at the recorded bus traffic to see what was really written. Fill is judged by
 * a dump made in the same session.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/session.h"

namespace {

// The standard simulated device: memory byte a holds a.
const std::string kStandardDump =
    "Device ID: 8, Serial number: 78563412, CRC: 0xF1\n"
    "\n"
    "0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................\n"
    "0010 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................\n"
    "0020 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F ................\n"
    "0030 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789......\n"
    "0040 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F .ABCDEFGHIJKLMNO\n"
    "0050 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F PQRSTUVWXYZ.....\n"
    "0060 60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F .abcdefghijklmno\n"
    "0070 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F pqrstuvwxyz.....\n";

class DeviceCommandsTest : public ::testing::Test {
 protected:
  // A reference into the device itself, so a look after the session sees what the commands stored.
  std::array<std::uint8_t, 128>& Memory() { return pc->ComPort(2).bus().Device(0).Memory(); }
  std::unique_ptr<sim::Machine> pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding{*pc};
};

TEST_F(DeviceCommandsTest, DumpAfterStartUpReadsTheRomCodeAgain) {
  const Transcript t = RunSession("1\n7\n");
  // The dump prints the device ID line again after the one from start-up. In its text column only
  // letters and digits stand for themselves: 0x41 shows as A, but 0x40 and 0x3A show as dots.
  EXPECT_EQ(t.out, kStandardStartUp + kStandardDump + kMenu);
  EXPECT_EQ(t.status, 0);
}

struct SingleCase {
  const char* name;
  const char* typed;
  // Typed text is not part of the output, so the prompts follow one another directly.
  const char* dialogue;
  std::uint16_t address;
  std::uint8_t stored;
};

void PrintTo(const SingleCase& c, std::ostream* os) {
  *os << c.name;
}

class SingleTest : public DeviceCommandsTest, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleTest, WritesTheWholeLineWithoutWaiting) {
  const SingleCase& c = GetParam();
  const Transcript t = RunSession(c.typed);
  EXPECT_EQ(t.out, kStandardStartUp + c.dialogue + kMenu);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(Memory()[c.address], c.stored);
}

// A value above a byte keeps its low eight bits: 1AB is stored and shown as ab. Address 0x180 lies
// beyond the 128 bytes and would wrap to byte 0 if cut to seven bits, so the last row checks that
// byte 0 still holds 0x00.
INSTANTIATE_TEST_SUITE_P(
    Lines, SingleTest,
    ::testing::Values(
        SingleCase{"OneLine", "2 10 ab\n7\n",
                   "Address (hex):Data    (hex):Writting : (0010) <-  ab\n", 0x10, 0xAB},
        SingleCase{"Prompted", "2\n7f\n41\n7\n",
                   "Address (hex):Data    (hex):Writting : (007f) <-  41\n", 0x7F, 0x41},
        SingleCase{"LowByteOfTheValue", "2 7f 1AB\n7\n",
                   "Address (hex):Data    (hex):Writting : (007f) <-  ab\n", 0x7F, 0xAB},
        SingleCase{"AddressBeyondTheMemory", "2 180 41\n7\n",
                   "Address (hex):Data    (hex):Writting : (0180) <-  41\n", 0x00, 0x00}),
    [](const ::testing::TestParamInfo<SingleCase>& c) { return std::string(c.param.name); });

TEST_F(DeviceCommandsTest, AnswerWithoutANumberWritesNothing) {
  struct Case {
    const char* typed;
    const char* dialogue;
  };
  // The second row has a good address before the bad value, which must not lead to a write either.
  const Case cases[] = {{"2 zz\n7\n", "Address (hex):Input error\n"},
                        {"2 10 zz\n7\n", "Address (hex):Data    (hex):Input error\n"},
                        {"3 q\n7\n", "Data for polution (hex):Input error\n"}};
  for (const Case& c : cases) {
    // A new machine for each row keeps the traffic recorded for one out of the check of the next.
    const auto fresh = sim::MakeStandardPc();
    fresh->ComPort(2).bus().RecordTransactions();
    const SimulatedMachineBinding freshBinding(*fresh);
    const Transcript t = RunSession(c.typed);
    EXPECT_EQ(t.out, kStandardStartUp + c.dialogue + kMenu) << c.typed;
    EXPECT_EQ(t.status, 0);
    // Data reaches the memory by way of the scratchpad, so without a scratchpad write nothing can
    // have been stored.
    EXPECT_FALSE(AnyWriteScratchpad(fresh->ComPort(2).bus())) << c.typed;
  }
}

TEST_F(DeviceCommandsTest, EndOfInputAtAPromptWritesNothing) {
  pc->ComPort(2).bus().RecordTransactions();
  // The input stops right after the address, without a newline, so it is the data prompt that
  // meets its end. No menu follows, and the status is 1 where a bad answer gives 0.
  const Transcript t = RunSession("2 10");
  EXPECT_EQ(t.out, kStandardStartUp + "Address (hex):Data    (hex):\n");
  EXPECT_EQ(t.status, 1);
  EXPECT_FALSE(AnyWriteScratchpad(pc->ComPort(2).bus()));
}

// Expects the same row at all eight addresses. Each row brings its newline in front, so the first
// one makes the blank line below the ID line.
std::string DumpOf(const std::string& row) {
  std::string dump = "Device ID: 8, Serial number: 78563412, CRC: 0xF1\n";
  for (const char* address : {"0000", "0010", "0020", "0030", "0040", "0050", "0060", "0070"}) {
    dump += "\n" + std::string(address) + " " + row;
  }
  return dump + "\n";
}

// Fill does not verify the copies: the dump that follows shows what the device kept.
struct FillCase {
  const char* name;
  bool writeProtected;
  const char* typed;
  std::string dump;
};

void PrintTo(const FillCase& c, std::ostream* os) {
  *os << c.name;
}

class FillThenDumpTest : public DeviceCommandsTest,
                         public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillThenDumpTest, ShowsWhatTheDeviceKept) {
  const FillCase& c = GetParam();
  pc->ComPort(2).bus().Device(0).SetWriteProtected(c.writeProtected);
  const Transcript t = RunSession(c.typed);
  // The text before the dump is the same for both devices: a fill that the device ignored prints
  // no error.
  EXPECT_EQ(t.out, kStandardStartUp + "Data for polution (hex):" + kMenu + c.dump + kMenu);
  EXPECT_EQ(t.err, "");
}

// 0x5A is the letter Z, hence the text column. The protected device is filled with 00, which
// differs from its contents in all bytes but the first, so an unchanged dump shows that the fill
// had no effect.
INSTANTIATE_TEST_SUITE_P(
    Devices, FillThenDumpTest,
    ::testing::Values(
        FillCase{"Writable", false, "3 5a\n1\n7\n",
                 DumpOf("5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A ZZZZZZZZZZZZZZZZ")},
        FillCase{"WriteProtected", true, "3 00\n1\n7\n", kStandardDump}),
    [](const ::testing::TestParamInfo<FillCase>& c) { return std::string(c.param.name); });

}  // namespace
