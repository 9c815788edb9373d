// Two devices on owsim's bus: --list finds both, --rom reads and writes one
// and leaves the other alone, and without --rom the ROM line's CRC that does
// not fit is said; each as on the simulated PC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"

namespace {

using harness::Finished;
using harness::OwsimProcess;
using harness::RunToEnd;

const std::string kSecond = "08A1B2C3D4E5F643";
const std::string kNowhere = "/nonexistent/owmem-com";

// COM2 on path; COM1, COM3 and COM4 lead nowhere unless named.
std::vector<std::string> Ports(const std::string& com2, const std::string& com1 = kNowhere + "1") {
  return {"OWMEM_COM1=" + com1, "OWMEM_COM2=" + com2, "OWMEM_COM3=" + kNowhere + "3",
          "OWMEM_COM4=" + kNowhere + "4"};
}

// The adapter's arguments, of owsim and owmem alike: the passive adapter, or
// the active one (the chip's search accelerator makes each pass).
class EitherAdapterTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  static std::vector<std::string> With(std::vector<std::string> args) {
    args.insert(args.begin(), GetParam().begin(), GetParam().end());
    return args;
  }
};

TEST_P(EitherAdapterTest, ListNamesEveryDeviceOnEveryNamedPort) {
  OwsimProcess emptyBus(OWSIM_PROGRAM, With({"--no-device"}));
  OwsimProcess twoDevices(OWSIM_PROGRAM, With({"--second-device", kSecond}));
  const Finished listed = RunToEnd(OWMEM_PROGRAM, With({"--list"}),
                                   Ports(twoDevices.SlavePath(), emptyBus.SlavePath()), "");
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

TEST(SeveralDevicesOverPtyTest, ListWithoutAUsablePortEndsWithStatusOne) {
  const Finished listed = RunToEnd(OWMEM_PROGRAM, {"--list"}, {"OWMEM_COM2=" + kNowhere + "2"}, "");
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(listed.err,
            "COM2: " + kNowhere + "2: No such file or directory\nCOM2: no com port found\n");
  EXPECT_EQ(listed.status, 1);
}

// A Fill with --rom writes the chosen device only: a Dump of the other one
// shows its memory as it was.
TEST_P(EitherAdapterTest, AFillWithRomWritesOnlyTheChosenDevice) {
  OwsimProcess owsim(OWSIM_PROGRAM, With({"--second-device", kSecond}));
  const std::vector<std::string> ports = Ports(owsim.SlavePath());
  const std::string session = "3 5a\n1\n7\n";
  const Finished filled = RunToEnd(OWMEM_PROGRAM, With({"--rom=" + kSecond}), ports, session);
  const Finished other =
      RunToEnd(OWMEM_PROGRAM, With({"--rom=0812345678 9ABCF1"}), ports, "1\n7\n");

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

INSTANTIATE_TEST_SUITE_P(Adapters, EitherAdapterTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--adapter=active"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& adapter) {
                           return adapter.param.empty() ? "Passive" : "Active";
                         });

TEST(SeveralDevicesOverPtyTest, ARomLineOfTwoCodesAtOnceIsSaid) {
  OwsimProcess owsim(OWSIM_PROGRAM, {"--second-device", kSecond});
  const Finished run = RunToEnd(OWMEM_PROGRAM, {}, Ports(owsim.SlavePath()), "7\n");
  EXPECT_EQ(run.err,
            "COM2: the ROM code's CRC does not fit: more than one device on the bus? --list shows "
            "them\n");
  const Finished chosen =
      RunToEnd(OWMEM_PROGRAM, {"--rom=" + kSecond}, Ports(owsim.SlavePath()), "7\n");
  EXPECT_EQ(chosen.err, "");
  EXPECT_EQ(owsim.Stop().status, 0);
}

TEST(SeveralDevicesOverPtyTest, AChosenDeviceThatIsNotThereIsSaid) {
  OwsimProcess owsim(OWSIM_PROGRAM, {});
  const Finished run =
      RunToEnd(OWMEM_PROGRAM, {"--rom=" + kSecond}, Ports(owsim.SlavePath()), "6 2\n7\n");
  const std::string missing = "COM2: no device 08 A1 B2 C3 D4 E5 F6 43 on the bus\n";
  EXPECT_EQ(run.err, missing + missing);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(owsim.Stop().status, 0);
}

}  // namespace
