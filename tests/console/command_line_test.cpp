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

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
  for (const char* argument : c.arguments) {
    *os << '[' << argument << ']';
  }
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

using enum CommandLineVerdict;

TEST_P(CommandLineTest, TakesItsFourOptionsAndRefusesAnythingElse) {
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
                      ArgumentsCase{{"-h"}, Refuse, ByteWrites, "-h"},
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
                      ArgumentsCase{{""}, Refuse, ByteWrites, ""}));

}  // namespace
