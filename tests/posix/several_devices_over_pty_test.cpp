// Two devices on owsim's bus, behind each kind of adapter: --list finds
// both, --rom reads and writes one and leaves the other alone, and without
// --rom the ROM line's CRC that does not fit is said; each as on the
// simulated PC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/posix/pty_sessions.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"

namespace {

using harness::Finished;
using harness::OwsimProcess;
using harness::RunToEnd;
using pty_sessions::Adapter;
using pty_sessions::Com2On;
using pty_sessions::Ports;

const std::string kSecond = "08A1B2C3D4E5F643";
const std::string kNowhere = "/nonexistent/owmem-com";

class SeveralDevicesOverPtyTest : public ::testing::TestWithParam<Adapter> {
 protected:
  // The adapter's arguments, then args.
  static std::vector<std::string> With(const std::vector<std::string>& args) {
    return pty_sessions::Joined(GetParam().args, args);
  }
  // owmem with args, told of the adapter, on ports, with input.
  static Finished Owmem(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                        const std::string& input) {
    return RunToEnd(OWMEM_PROGRAM, With(args), ports, input);
  }
};

TEST_P(SeveralDevicesOverPtyTest, ListNamesEveryDeviceOnEveryNamedPort) {
  OwsimProcess emptyBus(OWSIM_PROGRAM, With({"--no-device"}));
  OwsimProcess twoDevices(OWSIM_PROGRAM, With({"--second-device", kSecond}));
  const Finished listed =
      Owmem({"--list"}, Ports(emptyBus.SlavePath(), twoDevices.SlavePath()), "");
  EXPECT_EQ(listed.out,
            "COM1: no device on the bus\n"
            "COM2: 08 12 34 56 78 9A BC F1\n"
            "COM2: 08 A1 B2 C3 D4 E5 F6 43\n");
  // COM3 and COM4 lead nowhere: the COM table says why, the listing that
  // they are not usable.
  EXPECT_EQ(listed.err,
            "COM3: " + kNowhere + "3: No such file or directory\nCOM3: no com port found\n" +
                "COM4: " + kNowhere + "4: No such file or directory\nCOM4: no com port found\n");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(twoDevices.Stop().status, 0);
  EXPECT_EQ(emptyBus.Stop().status, 0);
}

TEST_P(SeveralDevicesOverPtyTest, ListWithoutAUsablePortEndsWithStatusOne) {
  const Finished listed = Owmem({"--list"}, {"OWMEM_COM2=" + kNowhere + "2"}, "");
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "COM2: " + kNowhere + "2: No such file or directory\nCOM2: no com port found\n");
  EXPECT_EQ(listed.status, 1);
}

// A Fill with --rom writes the chosen device only: a Dump of the other one
// shows its memory as it was.
TEST_P(SeveralDevicesOverPtyTest, AFillWithRomWritesOnlyTheChosenDevice) {
  OwsimProcess owsim(OWSIM_PROGRAM, With({"--second-device", kSecond}));
  const std::vector<std::string> ports = Com2On(owsim.SlavePath());
  const std::string session = "3 5a\n1\n7\n";
  const Finished filled = Owmem({"--rom=" + kSecond}, ports, session);
  const Finished other = Owmem({"--rom=0812345678 9ABCF1"}, ports, "1\n7\n");

  // The same sessions on the simulated PC with the same two devices.
  auto pc = sim::MakeStandardPc();
  pc->ComPort(2).bus().AddDevice({0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x43});
  const SimulatedMachineBinding binding(*pc);
  const Transcript expectedFill =
      RunSession(session, {.rom = RomCode{0x08, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x43}});
  const Transcript expectedOther = RunSession("1\n7\n", {.rom = sim::kStandardRomCode});
  EXPECT_EQ(filled.out, expectedFill.out);
  EXPECT_EQ(other.out, expectedOther.out);
  EXPECT_EQ(filled.err + other.err, "");
  EXPECT_NE(filled.out.find("0070 5A 5A 5A"), std::string::npos) << filled.out;
  EXPECT_NE(other.out.find("0070 70 71 72"), std::string::npos) << other.out;
  EXPECT_EQ(owsim.Stop().status, 0);
}

TEST_P(SeveralDevicesOverPtyTest, ARomLineOfTwoCodesAtOnceIsSaid) {
  OwsimProcess owsim(OWSIM_PROGRAM, With({"--second-device", kSecond}));
  const Finished run = Owmem({}, Com2On(owsim.SlavePath()), "7\n");
  EXPECT_EQ(run.err,
            "COM2: the ROM code's CRC does not fit: more than one device on the bus? --list shows "
            "them\n");
  const Finished chosen = Owmem({"--rom=" + kSecond}, Com2On(owsim.SlavePath()), "7\n");
  EXPECT_EQ(chosen.err, "");
  EXPECT_EQ(owsim.Stop().status, 0);
}

TEST_P(SeveralDevicesOverPtyTest, AChosenDeviceThatIsNotThereIsSaid) {
  OwsimProcess owsim(OWSIM_PROGRAM, With({}));
  const Finished run = Owmem({"--rom=" + kSecond}, Com2On(owsim.SlavePath()), "6 2\n7\n");
  const std::string missing = "COM2: no device 08 A1 B2 C3 D4 E5 F6 43 on the bus\n";
  EXPECT_EQ(run.err, missing + missing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(owsim.Stop().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, SeveralDevicesOverPtyTest,
                         ::testing::Values(pty_sessions::kPassiveAdapter,
                                           pty_sessions::kActiveAdapter),
                         [](const ::testing::TestParamInfo<Adapter>& adapter) {
                           return std::string(adapter.param.name);
                         });

}  // namespace
