#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/command_line.h"

namespace {

struct ArgumentsCase {
  std::vector<const char*> arguments;
  CommandLineVerdict verdict;
  WriteMode writeMode;  // how the program runs, for Run
  std::string refused;
  Adapter adapter = PassiveAdapter;
};

// The brackets tell an empty argument, shown as [], from no arguments at all, which print nothing.
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  for (const char* argument : c.arguments) {
    *os << '[' << argument << ']';
  }
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

using enum CommandLineVerdict;

TEST_P(CommandLineTest, TakesItsOptionsAndRefusesAnythingElse) {
  const ArgumentsCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments);
  EXPECT_EQ(line.verdict, c.verdict);
  if (c.verdict == CommandLineVerdict::Run) {
    EXPECT_EQ(line.options.writeMode, c.writeMode);
    EXPECT_EQ(line.options.adapter, c.adapter);
  }
  EXPECT_EQ(line.refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(ArgumentsCase{{}, Run, ByteWrites, ""},
                      ArgumentsCase{{"--page-writes"}, Run, PageWrites, ""},
                      ArgumentsCase{{"--page-writes", "--page-writes"}, Run, PageWrites, ""},
                      ArgumentsCase{{"--help"}, ShowHelp, ByteWrites, ""},
                      ArgumentsCase{{"--version"}, ShowVersion, ByteWrites, ""},
                      ArgumentsCase{{"--version", "--help"}, ShowHelp, ByteWrites, ""},
                      ArgumentsCase{{"--page-writes", "--version"}, ShowVersion, PageWrites, ""},
                      ArgumentsCase{{"--help", "--bogus"}, Refuse, ByteWrites, "--bogus"},
                      ArgumentsCase{{"--page-writes", "7", "-x"}, Refuse, ByteWrites, "7"},
                      ArgumentsCase{{"-h"}, ShowHelp, ByteWrites, ""},
                      ArgumentsCase{{"--version", "-h"}, ShowHelp, ByteWrites, ""},
                      ArgumentsCase{{"-v"}, Refuse, ByteWrites, "-v"},
                      ArgumentsCase{{"-help"}, Refuse, ByteWrites, "-help"},
                      ArgumentsCase{{"--page"}, Refuse, ByteWrites, "--page"},
                      ArgumentsCase{{"--page-writes=yes"}, Refuse, ByteWrites, "--page-writes=yes"},
                      ArgumentsCase{{"--"}, Refuse, ByteWrites, "--"},
                      ArgumentsCase{{"--adapter=active"}, Run, ByteWrites, "", ActiveAdapter},
                      ArgumentsCase{{"--adapter=passive"}, Run, ByteWrites, ""},
                      ArgumentsCase{{"--adapter=active", "--adapter=passive", "--page-writes"},
                                    Run, PageWrites, ""},
                      ArgumentsCase{{"--page-writes", "--adapter=active"}, Run, PageWrites, "",
                                    ActiveAdapter},
                      ArgumentsCase{{"--adapter=Active"}, Refuse, ByteWrites, "--adapter=Active"},
                      ArgumentsCase{{"--adapter"}, Refuse, ByteWrites, "--adapter"},
                      ArgumentsCase{{"--adapter="}, Refuse, ByteWrites, "--adapter="},
                      ArgumentsCase{{""}, Refuse, ByteWrites, ""},
                      ArgumentsCase{{"--list"}, Run, ByteWrites, ""},
                      ArgumentsCase{{"--rom=08A1B2C3D4E5F643"}, Run, ByteWrites, ""},
                      ArgumentsCase{{"--rom=08A1B2C3D4E5F6"}, Refuse, ByteWrites,
                                    "--rom=08A1B2C3D4E5F6"},
                      ArgumentsCase{{"--rom=08A1B2C3D4E5F6430"}, Refuse, ByteWrites,
                                    "--rom=08A1B2C3D4E5F6430"},
                      ArgumentsCase{{"--rom"}, Refuse, ByteWrites, "--rom"},
                      // A listing addresses no one device.
                      ArgumentsCase{{"--list", "--rom=08A1B2C3D4E5F643"}, Refuse, ByteWrites,
                                    "--rom=08A1B2C3D4E5F643"},
                      ArgumentsCase{{"--rom=08A1B2C3D4E5F643", "--help", "--list"}, Refuse,
                                    ByteWrites, "--rom=08A1B2C3D4E5F643"}));

TEST(CommandLineOptionsTest, TakeTheChosenRomCodeInAnyOfItsFormsAndTheListing) {
  const RomCode code{0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x43};
  for (const char* argument :
       {"--rom=08A1B2C3D4E5F643", "--rom=08 a1 b2 c3 d4 e5 f6 43", "--rom=08:A1:B2:C3:D4:E5:F6:43",
        "--rom=08-a1-B2-c3-D4-e5-F6-43"}) {
    const std::vector<const char*> arguments{argument};
    EXPECT_EQ(ParseCommandLine(arguments).options.rom, code) << argument;
  }
  const std::vector<const char*> none{"--page-writes"};
  EXPECT_EQ(ParseCommandLine(none).options.rom, std::nullopt);
  EXPECT_FALSE(ParseCommandLine(none).options.listDevices);
  const std::vector<const char*> list{"--list"};
  EXPECT_TRUE(ParseCommandLine(list).options.listDevices);
}

}  // namespace
