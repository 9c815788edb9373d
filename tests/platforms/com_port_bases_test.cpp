/*
 * Checks that a COM port gets a base only when the BIOS table has a word for it and the kernel's
 * port list shows a serial port there. Each test hands ComPortBases two functions, one for the
 * table and one for the list, then asks for bases while the error output is captured. A port that
 * is turned down shows as base 0, and what is said about it has to come out once however often it
 * is asked for.
 */
#include "platforms/register/port_io/com_port_bases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/capture.h"

namespace {

// What the kernel of a PC with two standard ports, its console on a third
// and a serial card on the PCI bus lists.
const std::string kIoPorts =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0060-0060 : keyboard\n"
    "  02f8-02ff : serial\n"
    "  03e0-03e7 : serial\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  e000-e03f : 0000:00:04.0\n"
    "    e000-e03f : serial\n";

// How the same list looks to a user without the right to see addresses.
const std::string kIoPortsWithoutAddresses =
    "0000-0000 : PCI Bus 0000:00\n"
    "  0000-0000 : serial\n"
    "  0000-0000 : serial\n";

struct BaseCase {
  const char* name;
  std::uint16_t word;  // the table's word for COM1
  std::string ioPorts;
  std::uint16_t base;  // what COM1 gets
  // False together with base 0 is the case of a zero word: the port is absent and nothing is said.
  bool refused;        // with the line that says so
};

void PrintTo(const BaseCase& c, std::ostream* os) {
  *os << c.name;
}

// The full expected line; base must be spelled as the test prints the word, such as 0x1234.
std::string Refusal(const char* base) {
  return "owmem-pcio: COM1: the BIOS table gives base " + std::string(base) +
         ", which the kernel does not list as a serial port (/proc/ioports); COM1 is not used\n";
}

// Both functions capture copies, so the sources stay usable after the arguments are gone. They
// succeed, and so leave the problem string alone.
ComPortSources Staged(const ComPortTable& table, const std::string& ioPorts) {
  return {[table](std::string&) { return std::optional<ComPortTable>(table); },
          [ioPorts](std::string&) { return std::optional<std::string>(ioPorts); }};
}

class ComPortBaseTest : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ComPortBaseTest, IsTheTableWordOnlyWhereTheKernelListsASerialPort) {
  const BaseCase& c = GetParam();
  ComPortBases bases(Staged({c.word, 0x2F8, 0, 0}, c.ioPorts));
  // Starts at 1, which no case expects, so a 0 can only have come from Base.
  std::uint16_t first = 1;
  std::uint16_t again = 1;
  const CapturedOutput output = CaptureOutput([&] {
    first = bases.Base(1);
    // The second call must give the same base without adding a second line to the captured output.
    again = bases.Base(1);
  });
  EXPECT_EQ(first, c.base);
  EXPECT_EQ(again, c.base);
  char word[8];
  // The longest text, such as 0xffff, takes six characters and the terminator, so eight are
  // enough.
  std::snprintf(word, sizeof word, "0x%x", c.word);
  EXPECT_EQ(output.err, c.refused ? Refusal(word) : "") << "said once";
}

// A port needs its whole block of eight addresses listed as serial. 0xE010 to 0xE017 lies inside
// e000-e03f and passes; 0x3FC starts inside 03f8-03ff but would run to 0x403, so it is refused.
// From 0xFFFF the block would not even fit in 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Words, ComPortBaseTest,
    ::testing::Values(BaseCase{"Listed", 0x3F8, kIoPorts, 0x3F8, false},
                      BaseCase{"InsideALargerSerialRange", 0xE010, kIoPorts, 0xE010, false},
                      BaseCase{"NoPortThere", 0x1234, kIoPorts, 0, true},
                      BaseCase{"ADeviceThatIsNoSerialPort", 0x60, kIoPorts, 0, true},
                      BaseCase{"HalfInsideASerialPort", 0x3FC, kIoPorts, 0, true},
                      BaseCase{"TheLastWord", 0xFFFF, kIoPorts, 0, true},
                      BaseCase{"NoWord", 0, kIoPorts, 0, false},
                      BaseCase{"NoAddressesShown", 0x3F8, kIoPortsWithoutAddresses, 0, true}),
    [](const ::testing::TestParamInfo<BaseCase>& c) { return std::string(c.param.name); });

TEST(ComPortBasesTest, PortsOutsideOneToFourAreAbsent) {
  ComPortBases bases(Staged({0x3F8, 0x2F8, 0x3E8, 0x2E8}, kIoPorts));
  EXPECT_EQ(bases.Base(0), 0);
  EXPECT_EQ(bases.Base(5), 0);
  // Port 2 shows that this table and list do yield a base, so the zeros above come from the
  // numbers.
  EXPECT_EQ(bases.Base(2), 0x2F8);
}

// A table that cannot be read leaves every port absent with one line, and
// the kernel's list is not needed.
TEST(ComPortBasesTest, AnUnreadableTableIsSaidOnce) {
  int ioPortReads = 0;
  ComPortBases bases({[](std::string& problem) {
                        problem = "cannot read the table";
                        return std::optional<ComPortTable>();
                      },
                      [&ioPortReads](std::string&) {
                        ++ioPortReads;
                        return std::optional<std::string>(kIoPorts);
                      }});
  const CapturedOutput output = CaptureOutput([&] {
    for (std::uint8_t number = 1; number <= kComPortCount; ++number) {
      EXPECT_EQ(bases.Base(number), 0);
    }
  });
  EXPECT_EQ(output.err, "owmem-pcio: cannot read the table\n");
  EXPECT_EQ(ioPortReads, 0);
}

TEST(ComPortBasesTest, AnUnreadableListOfPortsIsSaidOnce) {
  ComPortBases bases({[](std::string&) {
                        return std::optional<ComPortTable>({0x3F8, 0x2F8});
                      },
                      [](std::string& problem) {
                        problem = "cannot read the list";
                        return std::optional<std::string>();
                      }});
  const CapturedOutput output = CaptureOutput([&] {
    EXPECT_EQ(bases.Base(1), 0);
    EXPECT_EQ(bases.Base(2), 0);
  });
  // Both ports have a word in the table, yet the failure is told once for the two, and no refusal
  // of a single base follows.
  EXPECT_EQ(output.err, "owmem-pcio: cannot read the list; no COM port is used\n");
}

}  // namespace
