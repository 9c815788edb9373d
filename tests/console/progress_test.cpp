// Fill and Load show their progress on standard error when it is a terminal,
// and take it off again before anything else is printed: a terminal shows
// what it would without it, and a pipe never holds it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temporary_files.h"
#include "tests/support/terminal_capture.h"

namespace {

using harness::ChildProcess;
using harness::Finished;
using harness::kEndMarker;
using harness::OnTerminal;
using harness::Screen;
using harness::TerminalCapture;

struct ProgressCase {
  const char* name;
  std::vector<std::string> args;
  const char* firstCommands;       // before the Fill and the Load of the session
  std::vector<std::string> shown;  // some of the progress texts
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgressTest : public ::testing::TestWithParam<ProgressCase> {
 protected:
  void SetUp() override {
    std::ofstream image(directory.Path() / "image.txt", std::ios::binary);
    for (unsigned address = 0; address < 128; ++address) {
      image << std::hex << (0x80 + address) << (address % 16 == 15 ? "\r\n" : " ");
    }
  }

  std::string Session() const {
    return std::string(GetParam().firstCommands) + "3 5a\n4 " +
           (directory.Path() / "image.txt").string() + "\n7\n";
  }

  Finished RunOnTerminal(OnTerminal streams, const TerminalCapture& terminal) const {
    return harness::RunToEnd("/bin/sh",
                             harness::ShellArguments(OWMEM_SIM_PATH, GetParam().args, streams),
                             {terminal.ShellEnvironment()}, Session());
  }

  ScratchDirectory directory;
};

TEST_P(ProgressTest, ShownOnATerminalOnlyAndLeavesNothingThere) {
  const auto patience = std::chrono::seconds(60);
  const Finished piped = harness::RunToEnd(OWMEM_SIM_PATH, GetParam().args, {}, Session());
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);

  TerminalCapture errorTerminal;
  const Finished separate = RunOnTerminal(OnTerminal::kStandardError, errorTerminal);
  const std::string progress = errorTerminal.TextUpTo(kEndMarker, patience);
  EXPECT_EQ(separate.out, piped.out);
  EXPECT_EQ(separate.status, piped.status);
  for (const std::string& shown : GetParam().shown) {
    EXPECT_NE(progress.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(Screen(progress), std::string(kEndMarker) + "\n");

  TerminalCapture sharedTerminal;
  const Finished shared = RunOnTerminal(OnTerminal::kBothOutputs, sharedTerminal);
  EXPECT_EQ(shared.status, piped.status);
  EXPECT_EQ(Screen(sharedTerminal.TextUpTo(kEndMarker, patience)), Screen(piped.out + kEndMarker));
}

// COM1's bus has no device: every write has messages to print. The other
// sessions are the whole-memory write's over a progress output of the test's
// own (write_commands_test.cpp); this one shows it on a real terminal.
INSTANTIATE_TEST_SUITE_P(
    Sessions, ProgressTest,
    ::testing::Values(ProgressCase{
        "PagesWithMessages", {"--page-writes"}, "6 1\n", {" Fill 64/128", " Load 96/128"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& c) { return std::string(c.param.name); });

#if defined(OWMEM_PATH) && defined(OWSIM_PATH)
// A Fill behind a slow converter, ended by a signal while its progress shows:
// the terminal is left as the Fill's end would have left it.
TEST(ProgressEndTest, ASignalTakesTheProgressOff) {
  const auto patience = std::chrono::seconds(20);
  harness::OwsimProcess owsim(OWSIM_PATH, {"--pace", "--latency", "16"});
  TerminalCapture terminal;
  ChildProcess owmem("/bin/sh", harness::ExecArguments(OWMEM_PATH, {}),
                     {terminal.ShellEnvironment(), "OWMEM_COM1=/nonexistent/owmem-com1",
                      "OWMEM_COM2=" + owsim.SlavePath(), "OWMEM_COM3=/nonexistent/owmem-com3",
                      "OWMEM_COM4=/nonexistent/owmem-com4"});
  owmem.Write("3 77\n");
  const std::string shown = terminal.TextUpTo(" Fill 1/128", patience);
  ASSERT_NE(shown.find(" Fill 1/128"), std::string::npos) << shown;

  owmem.Signal(SIGTERM);
  const Finished ended = owmem.Finish();
  EXPECT_EQ(ended.signal, SIGTERM);
  terminal.WriteEndMarker();
  EXPECT_EQ(Screen(terminal.TextUpTo(kEndMarker, patience)), std::string(kEndMarker) + "\n");
}
#endif

}  // namespace
