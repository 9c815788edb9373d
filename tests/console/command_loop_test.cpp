/*
 * Runs whole console sessions on a simulated PC and compares everything printed, along with the
 * exit status. RunSession takes the typed text and returns a Transcript. The cases cover start-up
 * with and without COM2, the choice of port, keys the menu does not know, and input that ends
 * early.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/session.h"

namespace {

const std::string kCom2Line = "COM port #2 at 0x2f8\n";
const std::string kCom1Line = "COM port #1 at 0x3f8\n";
const std::string kPresence = "TouchReset:  1 presence pulse no alarm\n";
const std::string kNoPresence = "TouchReset:  0 no presence detect\n";
const std::string kNoPort = "TouchReset:  4 no com port found\n";
const std::string kDeviceId = "Device ID: 8, Serial number: 78563412, CRC: 0xF1\n";
const std::string kNoDeviceId = "Device ID: 255, Serial number: FFFFFFFF, CRC: 0xFF\n";
const std::string kPortPrompt = "COM port number (1,2):";

class CommandLoopTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::Machine> pc = sim::MakeStandardPc();
  // Declared after pc because it is built from *pc; members are destroyed in reverse order, so it
  // also goes first.
  const SimulatedMachineBinding binding{*pc};
};

struct StartUpCase {
  const char* name;
  std::uint16_t com2Base;  // the BIOS word; 0 for no COM2
  std::string out;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that is already a Test, so the cases get pc
// and binding as well.
class StartUpTest : public CommandLoopTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpTest, ReportsCom2AndExits) {
  // Must come before RunSession, as the port is looked up during start-up.
  pc->SetComPortBase(2, GetParam().com2Base);
  const Transcript t = RunSession("7\n");
  EXPECT_EQ(t.out, GetParam().out);
  EXPECT_EQ(t.err, "");
  // A missing port is reported in the output only; the exit status is 0 in both cases.
  EXPECT_EQ(t.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Com2, StartUpTest,
                         ::testing::Values(StartUpCase{"Present", 0x2F8, kStandardStartUp},
                                           StartUpCase{"Absent", 0, kNoPort + kNoDeviceId + kMenu}),
                         [](const ::testing::TestParamInfo<StartUpCase>& c) {
                           // GoogleTest takes only letters, digits and underscores in these names,
                           // and each must be unique within the suite.
                           return std::string(c.param.name);
                         });

struct DialogueCase {
  const char* name;
  const char* typed;
  std::string afterStartUp;
};

void PrintTo(const DialogueCase& c, std::ostream* os) {
  *os << c.name;
}

class DialogueTest : public CommandLoopTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(DialogueTest, PrintsExactly) {
  const DialogueCase& c = GetParam();
  const Transcript t = RunSession(c.typed);
  // Compares the full text, so an extra prompt, menu or message fails the case too.
  EXPECT_EQ(t.out, kStandardStartUp + c.afterStartUp);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.status, 0);
}

// A port number is cut to its low eight bits: 258 is 0x102, which selects port 2. A letter at the
// port prompt leaves the port as it was, here COM1. In UnrecognisedKeys the empty line and the 1
// after a space count as errors too, which makes five. Input that ends at the menu prints a
// newline and still exits with 0.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DialogueTest,
    ::testing::Values(
        DialogueCase{"PortOneIdleBus", "6\n1\n7\n", kPortPrompt + kCom1Line + kNoPresence + kMenu},
        DialogueCase{"PortOnOneLine", "6 1\n7\n", kPortPrompt + kCom1Line + kNoPresence + kMenu},
        DialogueCase{"RestOfPortLineDiscarded", "6\n1 7\n7\n",
                     kPortPrompt + kCom1Line + kNoPresence + kMenu},
        DialogueCase{"PortWithoutBiosWord", "6\n3\n7\n", kPortPrompt + kNoPort + kMenu},
        DialogueCase{"PortOutOfRange", "6\n5\n7\n", kPortPrompt + kNoPort + kMenu},
        DialogueCase{"PortLowEightBits", "6\n258\n7\n",
                     kPortPrompt + kCom2Line + kPresence + kMenu},
        DialogueCase{"PortLetterKeepsThePort", "6\n1\n6\nx\n7\n",
                     kPortPrompt + kCom1Line + kNoPresence + kMenu + kPortPrompt + kCom1Line +
                         kNoPresence + kMenu},
        DialogueCase{"UnrecognisedKeys", "0\n8\na\n\n 1\n7\n",
                     "Input error\n" + kMenu + "Input error\n" + kMenu + "Input error\n" + kMenu +
                         "Input error\n" + kMenu + "Input error\n" + kMenu},
        DialogueCase{"PortFiveThenBackToTwo", "6\n5\n6\n2\n7\n",
                     kPortPrompt + kNoPort + kMenu + kPortPrompt + kCom2Line + kPresence + kMenu},
        DialogueCase{"EndOfInputAtTheMenu", "", "\n"},
        DialogueCase{"EndOfInputAfterACommand", "6 1",
                     kPortPrompt + kCom1Line + kNoPresence + kMenu + "\n"}),
    [](const ::testing::TestParamInfo<DialogueCase>& c) { return std::string(c.param.name); });

TEST_F(CommandLoopTest, EndOfInputAtAPromptStopsWithoutTouchingTheBus) {
  // Recording starts before the session, so the count below includes the start-up traffic.
  pc->ComPort(2).bus().RecordTransactions();
  const Transcript t = RunSession("6\n");
  EXPECT_EQ(t.out, kStandardStartUp + kPortPrompt + "\n");
  // Unlike the end of input at the menu, an end in the middle of a command gives status 1.
  EXPECT_EQ(t.status, 1);
  // Start-up alone: the reported reset and the ROM reading; no reset after the prompt.
  EXPECT_EQ(pc->ComPort(2).bus().Transactions().size(), 2u);
}

}  // namespace
