// Each program's command line, as a user meets it: -h, --help and --version
// on standard output, anything else refused before any port is touched.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

// The parameter of each test below. The name is what the program must call itself in its usage,
// version and error lines, the path is the executable that Run starts, and drivesActiveAdapters
// decides both the adapter list expected in the usage line and the answer expected to
// --adapter=active.
struct Program {
  const char* name;
  const char* path;
  bool drivesActiveAdapters;
};

// GoogleTest finds this overload through the argument's namespace, so a failure shows the
// program's name instead of the struct's raw bytes.
void PrintTo(const Program& program, std::ostream* os) {
  *os << program.name;
}

// COM ports that lead nowhere: a program that looked at one would say so.
const std::vector<std::string> kNoPorts = {
    "OWMEM_COM1=/nonexistent/owmem-com1", "OWMEM_COM2=/nonexistent/owmem-com2",
    "OWMEM_COM3=/nonexistent/owmem-com3", "OWMEM_COM4=/nonexistent/owmem-com4"};

class ProgramOptionsTest : public ::testing::TestWithParam<Program> {
 protected:
  // GetParam is valid only while a parameterised test runs, so this cannot be called from
  // elsewhere. The typed 7 is the menu's exit: a program that accepts its options and reaches the
  // menu still ends by itself.
  static harness::Finished Run(const std::vector<std::string>& args) {
    return harness::RunToEnd(GetParam().path, args, kNoPorts, "7\n");
  }
  static std::string Name() { return GetParam().name; }
};

TEST_P(ProgramOptionsTest, HelpAndVersionOnStandardOutput) {
  const harness::Finished help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  const std::string adapters = GetParam().drivesActiveAdapters ? "passive|active" : "passive";
  // Only the first line is pinned word for word; the rest of the help may change as long as it
  // mentions --version.
  EXPECT_TRUE(help.out.starts_with("Usage: " + Name() + " [--adapter=" + adapters +
                                   "] [--page-writes] [--rom=CODE] [--list]\n"))
      << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const harness::Finished shortHelp = Run({"-h"});
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  EXPECT_EQ(shortHelp.err, "");

  const harness::Finished version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, Name() + " " + OWMEM_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

TEST_P(ProgramOptionsTest, AnyOtherArgumentGivesTheUsageOnStandardErrorAndStatusTwo) {
  const std::string usage = Run({"--help"}).out;
  for (const char* argument : {"--bogus", "-x", "7"}) {
    // A valid option comes first, so the message must name the second argument, and accepting one
    // option must not let a later bad one through.
    const harness::Finished refused = Run({"--page-writes", argument});
    EXPECT_EQ(refused.status, 2) << argument;
    EXPECT_EQ(refused.out, "") << argument;
    EXPECT_EQ(refused.err, Name() + ": unrecognised argument '" + argument + "'\n" + usage);
  }
}

TEST_P(ProgramOptionsTest, ListWithRomIsRefusedWithStatusTwo) {
  // Each option is accepted in the usage line; it is the pair that is refused, with the --rom
  // argument repeated as typed.
  const harness::Finished refused = Run({"--list", "--rom=08A1B2C3D4E5F643"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, Name() +
                             ": --list finds every device on the bus and cannot be given with "
                             "'--rom=08A1B2C3D4E5F643'\n" +
                             Run({"--help"}).out);
}

// The programs on a UART of the PC's own bus drive a passive adapter only,
// and say so before they touch a port; owmem drives either.
TEST_P(ProgramOptionsTest, AnActiveAdapterIsRefusedWhereTheProgramDrivesNone) {
  const harness::Finished active = Run({"--adapter=active"});
  if (GetParam().drivesActiveAdapters) {
    EXPECT_EQ(active.status, 0);
    // With all four ports leading nowhere, this start-up line shows that the option was accepted
    // and the port search was reached.
    EXPECT_TRUE(active.out.starts_with("TouchReset:  4 no com port found\n")) << active.out;
  } else {
    EXPECT_EQ(active.status, 2);
    EXPECT_EQ(active.out, "");
    EXPECT_EQ(active.err, Name() +
                              ": --adapter=active: this program drives a passive adapter only\n" +
                              Run({"--help"}).out);
  }
  EXPECT_EQ(Run({"--adapter=passive"}).status, 0);
}

// The simulator is always tested; the other programs join only when the build defines their paths.
const Program kPrograms[] = {
    {"owmem-sim", OWMEM_SIM_PATH, false},
#ifdef OWMEM_PATH
    {"owmem", OWMEM_PATH, true},
#endif
#ifdef OWMEM_PCIO_PATH
    {"owmem-pcio", OWMEM_PCIO_PATH, false},
#endif
};

INSTANTIATE_TEST_SUITE_P(Programs, ProgramOptionsTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& program) {
                           std::string name = program.param.name;
                           // GoogleTest allows no hyphen in a parameter's name, so owmem-pcio
                           // becomes owmempcio. The names must stay distinct once hyphens are
                           // gone.
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
