/*
 * Each piece of owsim is called directly here, in the test's own process, so a failure points at
 * that piece and not at a whole session over a terminal. The option parser turns arguments into
 * either settings or a message, the image functions carry device memory to and from a file, and
 * the link claims a path for as long as its object lives. The timing helpers are fed made-up
 * times, so their results don't depend on the real clock. Nothing is shared between tests; those
 * that need files make their own and clear them away.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/temporary_files.h"
#include "tools/line_pacer.h"
#include "tools/owsim_image_file.h"
#include "tools/owsim_options.h"
#include "tools/slave_link.h"

namespace {

using owsim::Options;

// The result holds either the settings or the text of the refusal. The arguments start after the
// program's name, so an empty list stands for owsim run without options.
std::variant<Options, std::string> Parse(const std::vector<std::string>& args) {
  return owsim::ParseOptions(args);
}

TEST(OwsimOptionsTest, DefaultsAreTheSimulatedPcsDevice) {
  const auto parsed = Parse({});
  // This has to stop the test when it fails, since std::get on the alternative not held throws.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options& options = std::get<Options>(parsed);
  EXPECT_EQ(options.rom, sim::kStandardRomCode);
  EXPECT_TRUE(options.device);
  EXPECT_TRUE(options.adapter);
  EXPECT_FALSE(options.secondRom);
  EXPECT_FALSE(options.paced);
  EXPECT_EQ(options.latencyMilliseconds, 0);
  EXPECT_EQ(options.bitErrorRate, 0.0);
}

TEST(OwsimOptionsTest, TakesEveryOptionItOffers) {
  // The spellings are mixed on purpose: long and short names, values after an equals sign or as
  // the next argument, and ROM codes grouped with spaces or with dashes.
  const auto parsed = Parse({"--rom=28 01 02 03 04 05 06 07", "-s", "08-11-22-33-44-55-66-77", "-w",
                             "-e", "0.25", "--seed", "42", "--memory", "m.txt", "-t", "bus.vcd",
                             "--pace", "--latency", "16", "-l", "/tmp/owsim-com2", "--no-adapter"});
  // The streamed message is evaluated only when the assertion fails, which is just when the
  // variant holds a string.
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const Options& options = std::get<Options>(parsed);
  EXPECT_EQ(options.rom, (sim::RomCode{0x28, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
  EXPECT_EQ(options.secondRom, (sim::RomCode{0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_TRUE(options.writeProtected);
  // 0.25 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(options.bitErrorRate, 0.25);
  EXPECT_EQ(options.seed, 42u);
  EXPECT_EQ(options.memoryFile, "m.txt");
  EXPECT_EQ(options.traceFile, "bus.vcd");
  EXPECT_TRUE(options.paced);
  EXPECT_EQ(options.latencyMilliseconds, 16);
  EXPECT_EQ(options.linkPath, "/tmp/owsim-com2");
  EXPECT_FALSE(options.adapter);
}

TEST(OwsimOptionsTest, HelpAndVersionAreAskedForApart) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    bool version;
  };
  // With both options given both flags come back set: the parser does not choose between them.
  const Case cases[] = {{{}, false, false},
                        {{"-h"}, true, false},
                        {{"--help"}, true, false},
                        {{"--version"}, false, true},
                        {{"--version", "-h"}, true, true}};
  for (const Case& c : cases) {
    const auto parsed = Parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<Options>(parsed).help, c.help) << ::testing::PrintToString(c.args);
    EXPECT_EQ(std::get<Options>(parsed).version, c.version) << ::testing::PrintToString(c.args);
  }
}

// The chip says an alarm and a short in its reset reply, which needs no
// marks on the line.
TEST(OwsimOptionsTest, TheActiveAdapterTakesTheFaultsOfTheReset) {
  // The adapter is named last, so whether a fault is possible can only be judged once all the
  // arguments have been read.
  const auto parsed = Parse({"--alarm", "--shorted", "--adapter=active"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
  const Options& options = std::get<Options>(parsed);
  EXPECT_TRUE(options.activeAdapter);
  EXPECT_TRUE(options.alarm);
  EXPECT_TRUE(options.shorted);
  const auto passive = Parse({"--adapter", "passive"});
  ASSERT_TRUE(std::holds_alternative<Options>(passive));
  EXPECT_FALSE(std::get<Options>(passive).activeAdapter);
}

// The problem is the whole message, compared character for character; rewording one in owsim means
// changing it here too.
struct RefusedCase {
  std::vector<std::string> args;
  const char* problem;
};

class OwsimRefusedOptionsTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(OwsimRefusedOptionsTest, SaysWhy) {
  const auto parsed = Parse(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed), GetParam().problem);
}

// The numeric cases sit just past the limits: 4294967296 is one more than 32 bits hold, and 256
// one more than the largest latency. The ROM codes fail in different ways: 10 digits, 18 digits
// once the spaces are dropped, and 16 characters of which the last is no hexadecimal digit. A
// message quotes the value as it was typed, spaces included. The cases have no names, so the tests
// are numbered by position and a case put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Problems, OwsimRefusedOptionsTest,
    ::testing::Values(
        RefusedCase{{"--alarm"},
                    "--alarm needs a framing error on the echo, which a pseudo-terminal cannot "
                    "carry; --adapter=active makes it possible"},
        RefusedCase{{"--shorted"},
                    "--shorted needs breaks on the echo, which a pseudo-terminal cannot carry; "
                    "--adapter=active makes it possible"},
        RefusedCase{{"--rom", "0812345678"}, "not a ROM code (16 hexadecimal digits): 0812345678"},
        RefusedCase{{"--rom", "0812345678 9ABCF1 00"},
                    "not a ROM code (16 hexadecimal digits): 0812345678 9ABCF1 00"},
        RefusedCase{{"-r", "08123456789ABCFG"},
                    "not a ROM code (16 hexadecimal digits): 08123456789ABCFG"},
        RefusedCase{{"--bit-errors", "1.5"}, "not a rate from 0 to 1: 1.5"},
        RefusedCase{{"--bit-errors", "often"}, "not a rate from 0 to 1: often"},
        RefusedCase{{"--seed", "-1"}, "not a seed from 0 to 4294967295: -1"},
        RefusedCase{{"--seed", "4294967296"}, "not a seed from 0 to 4294967295: 4294967296"},
        RefusedCase{{"--latency", "256"}, "not a latency from 0 to 255 milliseconds: 256"},
        RefusedCase{{"--latency", "1.5"}, "not a latency from 0 to 255 milliseconds: 1.5"},
        RefusedCase{{"--no-device", "--write-protect"},
                    "--no-device leaves nothing for --second-device, --write-protect, "
                    "--bit-errors or --memory"},
        RefusedCase{{"--adapter=passive", "--shorted"},
                    "--shorted needs breaks on the echo, which a pseudo-terminal cannot carry; "
                    "--adapter=active makes it possible"},
        RefusedCase{{"--adapter", "smart"}, "not an adapter (passive or active): smart"},
        RefusedCase{{"--adapter=active", "--no-device", "--alarm"},
                    "--no-device leaves nothing for --alarm"},
        RefusedCase{{"--memory"}, "missing argument for --memory; see owsim --help"},
        RefusedCase{{"--colour"}, "unknown option --colour; see owsim --help"},
        RefusedCase{{"-q"}, "unknown option -q; see owsim --help"},
        RefusedCase{{"/dev/pts/3"}, "unexpected argument: /dev/pts/3"}));

// Gives each test a file of its own, which exists and is empty when the test body starts. It is
// removed afterwards even if an assertion ended the test early.
class MemoryImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "owsim-image-XXXXXX";
    // mkstemp writes the unique name over the X's in place, so it needs a buffer it may change. It
    // also opens the file; the descriptor is closed because the tests go by path.
    const int fd = mkstemp(pattern.data());
    ASSERT_GE(fd, 0);
    close(fd);
    path = pattern;
  }
  void TearDown() override { std::remove(path.c_str()); }

  // Replaces whatever the file held. Binary mode keeps line ends as given, and the temporary
  // stream closes at the end of the statement, so the text is in the file before anyone reads it.
  void Write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string path;
};

TEST_F(MemoryImageFileTest, WritesTheLayoutOfSaveAndReadsItBack) {
  owsim::MemoryImage image{};
  // 128 values from 0x80 end exactly at 0xFF, so no two bytes are alike and a swapped or shifted
  // one would show.
  std::iota(image.begin(), image.end(), std::uint8_t{0x80});
  std::string problem;
  ASSERT_TRUE(owsim::WriteMemoryImageFile(path, image, problem)) << problem;
  const std::string text = Read();
  // A row is 16 values of two digits, 15 spaces and CR LF, 49 characters; 8 rows make 392, and the
  // last one starts at 7 * 49 = 343.
  EXPECT_EQ(text.size(), 392u);
  EXPECT_EQ(text.substr(0, 49), "80 81 82 83 84 85 86 87 88 89 8a 8b 8c 8d 8e 8f\r\n");
  EXPECT_EQ(text.substr(343), "f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\r\n");
  owsim::MemoryImage back{};
  EXPECT_EQ(owsim::ReadMemoryImageFile(path, back, problem), owsim::ImageRead::kLoaded);
  EXPECT_EQ(back, image);
}

TEST_F(MemoryImageFileTest, ReadsAnyLayoutOfHexadecimalNumbersKeepingTheLowByte) {
  std::string text;
  // Each value is its index's last decimal digit, except two: index 5 has a prefix and three
  // digits, of which 0x1A5 keeps A5, and index 6 has capitals. Line ends and tabs alternate
  // unevenly, so the rows don't matter.
  for (unsigned value = 0; value < 128; ++value) {
    text += (value == 5   ? "0x1A5"
             : value == 6 ? "FF"
                          : std::to_string(value % 10)) +
            std::string(value % 3 == 0 ? "\n" : "\t");
  }
  Write(text + "zz trailing words are not read");
  owsim::MemoryImage image{};
  std::string problem;
  ASSERT_EQ(owsim::ReadMemoryImageFile(path, image, problem), owsim::ImageRead::kLoaded) << problem;
  EXPECT_EQ(image[4], 0x04);
  EXPECT_EQ(image[5], 0xA5);
  EXPECT_EQ(image[6], 0xFF);
  EXPECT_EQ(image[127], 0x07);
}

TEST_F(MemoryImageFileTest, SaysWhatIsWrongWithAFile) {
  owsim::MemoryImage image{};
  std::string problem;
  Write("01 02 03");
  EXPECT_EQ(owsim::ReadMemoryImageFile(path, image, problem), owsim::ImageRead::kUnusable);
  EXPECT_EQ(problem, "holds 3 values, 128 needed");
  Write("01 02 xyz");
  EXPECT_EQ(owsim::ReadMemoryImageFile(path, image, problem), owsim::ImageRead::kUnusable);
  EXPECT_EQ(problem, "line 1: not a hexadecimal number after 2 values");
  // A number must end at white space: 03-04 is refused as a whole, and the count stays at 2
  // instead of taking the 03.
  Write("01 02 03-04");
  EXPECT_EQ(owsim::ReadMemoryImageFile(path, image, problem), owsim::ImageRead::kUnusable);
  EXPECT_EQ(problem, "line 1: not a hexadecimal number after 2 values");
  // A file that isn't there is a result of its own, distinct from one whose contents can't be
  // used.
  EXPECT_EQ(owsim::ReadMemoryImageFile(path + ".missing", image, problem),
            owsim::ImageRead::kMissing);
  EXPECT_FALSE(owsim::WriteMemoryImageFile("/nonexistent/owsim/m.txt", image, problem));
  EXPECT_EQ(problem, "No such file or directory");
  // /dev/full opens normally and fails on writing, so this error can appear as late as the flush
  // or close of a buffered file.
  EXPECT_FALSE(owsim::WriteMemoryImageFile("/dev/full", image, problem));
  EXPECT_EQ(problem, "No space left on device");
}

// The link and lock file that an owsim of this test's user left when it was
// killed: taken over by an owsim of that user, left alone by one of another
// user's, whichever user runs the test.
TEST(SlaveLinkTest, TakesOverOnlyWhatAnOwsimOfItsOwnUserLeft) {
  const ScratchDirectory scratch;
  const std::string path = (scratch.Path() / "com2").string();
  std::ofstream(path + ".lock") << "owsim link to /dev/pts/4242\n";
  // The link's target need not exist. That is why the checks below read the link itself instead of
  // following it.
  std::filesystem::create_symlink("/dev/pts/4242", path);
  try {
    // Passing a user id one off makes the files look like someone else's without a second account,
    // and works for root too.
    const owsim::SlaveLink link("/dev/pts/4343", path, geteuid() + 1);
    ADD_FAILURE() << "another user's link was taken over";
  } catch (const std::runtime_error& refused) {
    EXPECT_STREQ(refused.what(), (path + ".lock: another user's lock file; left alone").c_str());
  }
  // A refusal must leave the old link pointing where it did.
  EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/pts/4242");
  {
    // The inner scope ends the link's life before the folder is checked: its destructor has to
    // remove both the link and the lock file.
    const owsim::SlaveLink link("/dev/pts/4343", path, geteuid());
    EXPECT_EQ(std::filesystem::read_symlink(path), "/dev/pts/4343");
  }
  EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

// Frames of 100 time units; the pseudo-terminal may have delayed a byte by 10.
TEST(LinePacerTest, FramesFollowEachOtherNoFasterThanTheLine) {
  using Frame = owsim::LinePacer::Frame;
  auto placed = [](const Frame& frame) { return std::pair(frame.start, frame.end); };
  // The expected start is the later of the arrival less 10 and the end of the frame before, so the
  // calls depend on their order. For the third, 1150 - 10 = 1140, but the line is busy until 1190.
  owsim::LinePacer pacer(10);
  EXPECT_EQ(placed(pacer.Place(1000, 100)), std::pair(990L, 1090L));   // set out 10 earlier
  EXPECT_EQ(placed(pacer.Place(1095, 100)), std::pair(1090L, 1190L));  // the line was free at 1090
  EXPECT_EQ(placed(pacer.Place(1150, 100)), std::pair(1190L, 1290L));  // waits for the line
  EXPECT_EQ(placed(pacer.Place(5000, 900)), std::pair(4990L, 5890L));  // no idle time banked
}

TEST(ModelClockTest, TheModelFollowsRealTimeButNeverGoesBack) {
  owsim::ModelClock clock;
  EXPECT_EQ(clock.IdleBefore(1000, 50), 0) << "nothing to follow before the first anchor";
  // Pairs real time 1000 with model time 50. At real time 1400 the model should stand at 450: from
  // 50 it idles 400, while at 600 it is already ahead and gets 0, not -150. The other way round,
  // model time 600 falls at 1000 + 550 = 1550.
  clock.Anchor(1000, 50);
  EXPECT_EQ(clock.IdleBefore(1400, 50), 400);  // idle for the real time gone by
  EXPECT_EQ(clock.IdleBefore(1400, 600), 0);   // still busy past it
  EXPECT_EQ(clock.RealTime(600), 1550);
}

TEST(LatencyTimerTest, AnEchoWaitsForTheNextExpiry) {
  // The expiry is the first multiple of the period at or after the given time, so a time exactly
  // on a multiple doesn't wait another period. A period of 0 means no timer, and the time comes
  // back unchanged.
  EXPECT_EQ(owsim::LatencyTimerExpiry(16'000'001, 16'000'000), 32'000'000);
  EXPECT_EQ(owsim::LatencyTimerExpiry(31'999'999, 16'000'000), 32'000'000);
  EXPECT_EQ(owsim::LatencyTimerExpiry(32'000'000, 16'000'000), 32'000'000);
  EXPECT_EQ(owsim::LatencyTimerExpiry(5'000'123, 1'000'000), 6'000'000);
  EXPECT_EQ(owsim::LatencyTimerExpiry(5'000'123, 0), 5'000'123);
}

}  // namespace
