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
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  for (const char* argument : c.arguments) {
    *os << '[' << argument << ']';
  }
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

using enum CommandLineVerdict;

TEST_P(CommandLineTest, TakesItsThreeOptionsAndRefusesAnythingElse) {
  const ArgumentsCase& c = GetParam();
  const CommandLine line = ParseCommandLine(c.arguments);
  EXPECT_EQ(line.verdict, c.verdict);
  if (c.verdict == CommandLineVerdict::Run) {
    EXPECT_EQ(line.options.writeMode, c.writeMode);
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
                      ArgumentsCase{{""}, Refuse, ByteWrites, ""}));

}  // namespace
