#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "input/operator_input.h"
#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

using harness::ChildProcess;
using harness::Finished;
using std::chrono::seconds;

// Input from a pipe is read a line at a time, as typed lines would be.
TEST(ProgramTest, OneLineAnswersThroughAPipe) {
  const std::string typed = "6 1\n1 7\n12\n 1\n6 2\n7\n";
  const Finished program = harness::RunToEnd(OWMEM_SIM_PATH, {}, {}, typed);
  EXPECT_EQ(program.status, 0);

  auto pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*pc);
  const Transcript expected = RunSession(typed);
  EXPECT_EQ(program.out, expected.out);
  EXPECT_EQ(program.err, "");
  // The 7 after "1" and the 2 after "1" do not end the program or start a write.
  EXPECT_EQ(program.out.find("Address"), std::string::npos);
}

TEST(ProgramTest, EveryPromptIsShownBeforeItsAnswerIsAwaited) {
  ChildProcess program(OWMEM_SIM_PATH, {}, {});
  ASSERT_TRUE(program.ReadUntil(kMenu, seconds(30)));
  program.Write("6\n");
  ASSERT_TRUE(program.ReadUntil("COM port number (1,2):", seconds(30)));
  program.Write("1\n");
  ASSERT_TRUE(program.ReadUntil(kMenu, seconds(30)));
  EXPECT_EQ(program.Finish("7\n").status, 0);
}

// The largest resident set of process pid so far (VmHWM), 0 where it is not
// to be read.
long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

// A console line is short, and no line makes the program grow: the rest of an
// overlong line is read and dropped, and the next line is answered.
TEST(ProgramTest, ALineOfHundredsOfMegabytesIsDroppedInBoundedMemory) {
  constexpr int kMegabytes = 400;
  // Far below the line's size, and above what the program takes by itself
  // in every build, the sanitizers' included.
  constexpr long kMemoryBoundKiB = long{32} * 1024;
  ChildProcess program(OWMEM_SIM_PATH, {}, {});
  ASSERT_TRUE(program.ReadUntil(kMenu, seconds(30)));
  const std::string megabyte(std::size_t{1} << 20, 'x');
  for (int i = 0; i < kMegabytes; ++i) {
    program.Write(megabyte);
  }
  const std::string nextLines = "\n6 1\n7\n";
  // The program's own peak, read once it has answered the next line: the
  // resident set a child is charged with at its exit would include the
  // test's own, which the spawn shares until the program starts.
  program.Write("\n6 1\n");
  ASSERT_TRUE(program.ReadUntil(kMenu, seconds(30)));
  const long peakKiB = PeakResidentKiB(program.Pid());
  const Finished finished = program.Finish("7\n");
  EXPECT_EQ(finished.status, 0);

  auto pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*pc);
  EXPECT_EQ(finished.out, RunSession("x" + nextLines).out);
  EXPECT_GT(peakKiB, 0);
  EXPECT_LT(peakKiB, kMemoryBoundKiB) << "largest resident set of the program, KiB";
}

struct CutLineCase {
  const char* name;
  char key;
  const char* prompt;
};

void PrintTo(const CutLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CutLineTest : public ::testing::TestWithParam<CutLineCase> {};

// A prompt that reaches the cut of an overlong line is answered with no
// number: the answer beyond the cut is not taken, nor is the next line, which
// is the next command.
TEST_P(CutLineTest, APromptThatReachesTheCutTakesNothingAfterIt) {
  const CutLineCase& c = GetParam();
  const std::string overlong = c.key + std::string(kMaxLineLength, ' ') + "ab\n";
  const std::string nextLines = "1\n7\n";
  const Finished program = harness::RunToEnd(OWMEM_SIM_PATH, {}, {}, overlong + nextLines);

  auto pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*pc);
  const std::string fromTheMenu =
      RunSession(nextLines).out.substr(kStandardStartUp.size() - kMenu.size());
  EXPECT_EQ(program.out, kStandardStartUp + c.prompt + "Input error\n" + fromTheMenu);
  EXPECT_EQ(program.err, "");
  EXPECT_EQ(program.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Prompts, CutLineTest,
                         ::testing::Values(CutLineCase{"Fill", '3', "Data for polution (hex):"},
                                           CutLineCase{"Load", '4', "Filename to read:"}),
                         [](const ::testing::TestParamInfo<CutLineCase>& c) {
                           return std::string(c.param.name);
                         });

// A file size limit (ulimit -f) that a Save runs into raises SIGXFSZ: the new
// file is removed, the old one stays as it was, and the signal ends the
// program without a core.
TEST(ProgramTest, ASaveStoppedByTheFileSizeLimitLeavesTheOldFile) {
  const ScratchDirectory folder;
  const std::filesystem::path target = folder.Path() / "image.txt";
  const std::string oldContent = "the old content\n";
  std::ofstream(target, std::ios::binary) << oldContent;
  const Finished program = harness::RunToEnd(
      "/bin/sh", {"-c", "ulimit -c 0 && ulimit -f 0 && exec \"$0\"", OWMEM_SIM_PATH}, {},
      "5 " + target.string() + "\n7\n");
  EXPECT_EQ(program.signal, SIGXFSZ);
  EXPECT_EQ(ReadFile(target), oldContent);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST(ProgramTest, EndOfInputAtAPromptEndsWithStatusOne) {
  const Finished program = harness::RunToEnd(OWMEM_SIM_PATH, {}, {}, "2 10\n");
  EXPECT_EQ(program.status, 1);
  EXPECT_TRUE(program.out.ends_with("Address (hex):Data    (hex):\n"));
}

// What Save writes for the standard simulated PC, as a Save in-process writes it.
std::string StandardImage() {
  auto pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*pc);
  const ScratchDirectory scratch;
  const std::filesystem::path file = scratch.Path() / "image.txt";
  RunSession("5 " + file.string() + "\n7\n");
  return ReadFile(file);
}

// /dev/stdout is a link that only the system can follow to the pipe: the
// image goes there between the prompt and the menu, as Save writes a file.
TEST(ProgramTest, SaveToStandardOutputWritesTheImageThere) {
  const Finished program = harness::RunToEnd(OWMEM_SIM_PATH, {}, {}, "5 /dev/stdout\n7\n");
  EXPECT_EQ(program.status, 0);
  EXPECT_EQ(program.err, "");
  const std::string image = StandardImage();
  ASSERT_EQ(image.size(), 392u);
  EXPECT_EQ(program.out, kStandardStartUp + "Filename to write:" + image + kMenu);
}

// A file that a standard stream of the program was sent to, named for Save.
struct StreamFileCase {
  const char* name;
  const char* redirection;  // of the shell, to the file "$1"
  const char* saveTo;       // {file}: the file's own name
  const char* stream;       // what the file gets: "out", "err", or "in" (the typed lines)
  bool fromStart;           // the stream begins at the file's start, not at its end
};

void PrintTo(const StreamFileCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamFileTest : public ::testing::TestWithParam<StreamFileCase> {};

std::string Replaced(std::string text, const std::string& file) {
  for (std::size_t at; (at = text.find("{file}")) != std::string::npos;) {
    text.replace(at, 6, file);
  }
  return text;
}

// Standard output or error is written where it stands: what the file held
// before (beyond what the stream wrote over) and what the session printed
// stay, and the image comes after the prompt. Standard input is no place for
// it: the file stays as it was.
TEST_P(StreamFileTest, IsWrittenThroughTheStreamNeverReplaced) {
  const StreamFileCase& c = GetParam();
  const ScratchDirectory folder;
  const std::string file = (folder.Path() / "log.txt").string();
  const std::string typed = Replaced(std::string("5 ") + c.saveTo + "\n7\n", file);
  const std::string stream = c.stream;
  const std::string before = stream == "in" ? typed : std::string(1000, '.') + "\n";
  std::ofstream(file, std::ios::binary) << before;

  const Finished program = harness::RunToEnd(
      "/bin/sh", {"-c", std::string("exec \"$0\" ") + c.redirection, OWMEM_SIM_PATH, file}, {},
      stream == "in" ? "" : typed);
  const std::string content = ReadFile(file);
  const std::string image = StandardImage();
  const std::string session = kStandardStartUp + "Filename to write:";
  EXPECT_EQ(program.status, 0);
  if (stream == "out") {
    const std::string output = session + image + kMenu;
    EXPECT_EQ(content, c.fromStart ? output + before.substr(output.size()) : before + output);
  } else {
    EXPECT_EQ(program.out, session + kMenu);
  }
  if (stream == "err") {
    EXPECT_EQ(content, before + image);
  } else {
    EXPECT_EQ(program.err, stream == "in" ? Replaced(c.saveTo, file) +
                                                ": the program's standard input; left alone\n"
                                          : "");
  }
  if (stream == "in") {
    EXPECT_EQ(content, before);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StreamFileTest,
    ::testing::Values(StreamFileCase{"DevStdout", ">>\"$1\"", "/dev/stdout", "out", false},
                      StreamFileCase{"DescriptorOne", ">>\"$1\"", "/proc/self/fd/1", "out", false},
                      StreamFileCase{"OutputFileByItsName", ">>\"$1\"", "{file}", "out", false},
                      StreamFileCase{"OutputNotAppended", "1<>\"$1\"", "/dev/stdout", "out", true},
                      StreamFileCase{"DevStderr", "2>>\"$1\"", "/dev/stderr", "err", false},
                      StreamFileCase{"DevStdin", "<\"$1\"", "/dev/stdin", "in", false},
                      StreamFileCase{"InputFileByItsName", "<\"$1\"", "{file}", "in", false}),
    [](const ::testing::TestParamInfo<StreamFileCase>& c) { return std::string(c.param.name); });

}  // namespace
