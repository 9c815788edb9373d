#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;
using Image = std::array<std::uint8_t, 128>;

// What Save writes for the standard device, whose byte a holds a.
const std::string kStandardImage =
    "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\r\n"
    "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\r\n"
    "20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f\r\n"
    "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f\r\n"
    "40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f\r\n"
    "50 51 52 53 54 55 56 57 58 59 5a 5b 5c 5d 5e 5f\r\n"
    "60 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f\r\n"
    "70 71 72 73 74 75 76 77 78 79 7a 7b 7c 7d 7e 7f\r\n";

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// An old file's content and permission bits, which no umask gives a new file.
// Windows keeps one of those bits, read-only, which is clear on a file that
// may be replaced: every file there reads as readable and writable by all.
const std::string kOldContent(1000, 'x');
#ifdef _WIN32
constexpr fs::perms kOddPermissions = fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write;
#else
constexpr fs::perms kOddPermissions = fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_write;
#endif

void OldFile(const fs::path& path) {
  WriteFile(path, kOldContent);
  fs::permissions(path, kOddPermissions);
}

#ifndef _WIN32
// The largest file this process may write while it lives; a write beyond it
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    savedAction_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedAction_);
  }

 private:
  rlimit saved_{};
  void (*savedAction_)(int) = nullptr;
};
#endif

class MemoryImageTest : public ::testing::Test {
 protected:
  Image& Memory() { return pc->ComPort(2).bus().Device(0).Memory(); }
  std::string File(const char* name) const { return (directory / name).string(); }

  ScratchDirectory scratch;
  const fs::path directory = scratch.Path();
  std::unique_ptr<sim::Machine> pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding{*pc};
};

TEST_F(MemoryImageTest, SaveThenLoadRestoresTheMemoryAndEchoesTheFile) {
  const std::string image = File("image.txt");
  const Transcript saved = RunSession("5 " + image + "\n7\n");
  EXPECT_EQ(saved.out, kStandardStartUp + "Filename to write:" + kMenu);
  EXPECT_EQ(ReadFile(image), kStandardImage);
  EXPECT_EQ(ReadFile(image).size(), 392u);

  Memory().fill(0x00);
  const Transcript loaded = RunSession("4 " + image + "\n7\n");
  EXPECT_EQ(loaded.out, kStandardStartUp +
                            "Filename to read:" + WithoutCarriageReturns(kStandardImage) + kMenu);
  EXPECT_EQ(loaded.err, "");
  for (std::size_t a = 0; a < 128; ++a) {
    EXPECT_EQ(Memory()[a], a);
  }
}

// With page writes, the messages of a page follow the echo of its last value.
TEST_F(MemoryImageTest, LoadWithPageWritesEchoesEachPageBeforeWritingIt) {
  const std::string image = File("image.txt");
  WriteFile(image, kStandardImage);
  const std::string echo = WithoutCarriageReturns(kStandardImage);
  const std::size_t pageEcho = echo.size() / 4;
  std::string refused;
  for (std::size_t page = 0; page < 4; ++page) {
    char message[64];
    std::snprintf(message, sizeof message, "Error: Copy not accepted at page %04zx\n", page * 32);
    refused += echo.substr(page * pageEcho, pageEcho) + message;
  }
  for (const bool writeProtected : {false, true}) {
    Memory().fill(0x00);
    pc->ComPort(2).bus().Device(0).SetWriteProtected(writeProtected);
    const Transcript loaded = RunSession("4 " + image + "\n7\n", {.writeMode = PageWrites});
    EXPECT_EQ(loaded.out,
              kStandardStartUp + "Filename to read:" + (writeProtected ? refused : echo) + kMenu);
    EXPECT_EQ(loaded.err, "");
    for (std::size_t a = 0; a < 128; ++a) {
      EXPECT_EQ(Memory()[a], writeProtected ? 0 : a) << a;
    }
  }
}

TEST_F(MemoryImageTest, SaveWithoutDeviceWritesAllOnesAndReplacesALongerFile) {
  const std::string image = File("image.txt");
  WriteFile(image, std::string(1000, 'x'));
  RunSession("6 1\n5 " + image + "\n7\n");
  const std::string content = ReadFile(image);
  EXPECT_EQ(content.size(), 392u);
  std::istringstream values(content);
  std::string value;
  int count = 0;
  while (values >> value) {
    EXPECT_EQ(value, "ff");
    ++count;
  }
  EXPECT_EQ(count, 128);
}

// Every name below directory, relative to it.
std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names.insert(entry.path().lexically_relative(directory).string());
  }
  return names;
}

// A Save whose reads got no echo in time keeps the old file and says why:
// the bus never showed the 0xFF they read as. With two names the file would
// be written in place, which must not happen either.
struct UnansweredSaveCase {
  const char* name;
  const char* before;  // typed before the Save
  bool adapter;
  bool secondName;
  const char* port;
};

void PrintTo(const UnansweredSaveCase& c, std::ostream* os) {
  *os << c.name;
}

class UnansweredSaveTest : public MemoryImageTest,
                           public ::testing::WithParamInterface<UnansweredSaveCase> {};

TEST_P(UnansweredSaveTest, KeepsTheOldFile) {
  const UnansweredSaveCase& c = GetParam();
  pc->ComPort(2).bus().SetAdapterPresent(c.adapter);
  const fs::path image = directory / "image.txt";
  OldFile(image);
  std::set<std::string> entries = {"image.txt"};
  if (c.secondName) {
    fs::create_hard_link(image, directory / "other-name.txt");
    entries.insert("other-name.txt");
  }
  const Transcript t = RunSession(std::string(c.before) + "5 " + image.string() + "\n7\n");
  EXPECT_TRUE(t.out.ends_with(kMenu + "Filename to write:" + kMenu)) << t.out;
  EXPECT_EQ(t.err, image.string() + ": not saved: " + c.port +
                       " did not answer (132 of 132 bytes got no echo in time)\n");
  EXPECT_EQ(ReadFile(image), kOldContent);
  EXPECT_EQ(Entries(directory), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnansweredSaveTest,
    ::testing::Values(UnansweredSaveCase{"NoAdapter", "", false, false, "COM2"},
                      UnansweredSaveCase{"NoAdapterTwoNames", "", false, true, "COM2"},
                      UnansweredSaveCase{"NoUsablePort", "6 3\n", true, false, "COM3"}),
    [](const ::testing::TestParamInfo<UnansweredSaveCase>& c) { return std::string(c.param.name); });

// A name to save to, set up in the test's directory before the Save.
struct SaveTargetCase {
  const char* name;
  void (*setUp)(const fs::path& directory);
  const char* typed;              // the name given to Save
  const char* replaced;           // the file that gets the image
  bool oldFile;                   // whether it was there, its permission bits to be kept
  std::set<std::string> entries;  // the directory's afterwards: no new file left
};

void PrintTo(const SaveTargetCase& c, std::ostream* os) {
  *os << c.name;
}

class SaveTargetTest : public MemoryImageTest,
                       public ::testing::WithParamInterface<SaveTargetCase> {};

// Those of a new file: all that the umask leaves of reading and writing.
fs::perms NewFilePermissions() {
#ifdef _WIN32
  return kOddPermissions;
#else
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<fs::perms>(0666 & ~mask);
#endif
}

// The old file's permission bits survive, whatever the umask would give.
TEST_P(SaveTargetTest, ReplacesTheFileTheNameStandsFor) {
  const SaveTargetCase& c = GetParam();
  c.setUp(directory);
  const Transcript t = RunSession("5 " + File(c.typed) + "\n7\n");
  EXPECT_EQ(t.out, kStandardStartUp + "Filename to write:" + kMenu);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(ReadFile(directory / c.replaced), kStandardImage);
  EXPECT_EQ(Entries(directory), c.entries);
  EXPECT_EQ(fs::status(directory / c.replaced).permissions(),
            c.oldFile ? kOddPermissions : NewFilePermissions());
}

void NothingThere(const fs::path&) {}
void AFile(const fs::path& d) {
  OldFile(d / "image.txt");
}
// The standard library makes no symbolic links on Windows: these cases are POSIX's.
#ifndef _WIN32
void ALinkToAFile(const fs::path& d) {
  OldFile(d / "image.txt");
  fs::create_symlink(d / "image.txt", d / "link");
}
void AChainOfRelativeLinks(const fs::path& d) {
  fs::create_directory(d / "sub");
  OldFile(d / "sub" / "image.txt");
  fs::create_symlink("sub/link", d / "link");
  fs::create_symlink("image.txt", d / "sub" / "link");
}
void ALinkToNothingYet(const fs::path& d) {
  fs::create_symlink("image.txt", d / "link");
}
// As long as a name in a directory may be.
const std::string kLongestName(255, 'n');
void AFileOfTheLongestName(const fs::path& d) {
  OldFile(d / kLongestName);
}

#endif

std::vector<SaveTargetCase> SaveTargets() {
  std::vector<SaveTargetCase> cases = {
      {"NewFile", NothingThere, "image.txt", "image.txt", false, {"image.txt"}},
      {"OldFile", AFile, "image.txt", "image.txt", true, {"image.txt"}}};
#ifndef _WIN32
  cases.insert(
      cases.end(),
      {{"LinkToAFile", ALinkToAFile, "link", "image.txt", true, {"image.txt", "link"}},
       {"ChainOfRelativeLinks",
        AChainOfRelativeLinks,
        "link",
        "sub/image.txt",
        true,
        {"link", "sub", "sub/image.txt", "sub/link"}},
       {"LinkToNothingYet", ALinkToNothingYet, "link", "image.txt", false, {"image.txt", "link"}},
       {"LongestName",
        AFileOfTheLongestName,
        kLongestName.c_str(),
        kLongestName.c_str(),
        true,
        {kLongestName}}});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargetTest, ::testing::ValuesIn(SaveTargets()),
                         [](const ::testing::TestParamInfo<SaveTargetCase>& c) {
                           return std::string(c.param.name);
                         });

#ifndef _WIN32
// A write that fails part way (the file size limit standing in for a full
// disk) leaves the old file as it was and no new file beside it.
TEST_F(MemoryImageTest, ASaveThatFailsLeavesTheOldFile) {
  const fs::path image = directory / "image.txt";
  OldFile(image);
  {
    // One byte short of the image, yet above all that the session prints, so
    // that only the Save fails and not the files that take its output.
    const FileSizeLimit limit(kStandardImage.size() - 1);
    const Transcript t = RunSession("5 " + image.string() + "\n7\n");
    EXPECT_EQ(t.out, kStandardStartUp + "Filename to write:" + kMenu);
    EXPECT_EQ(t.err, image.string() + ": File too large\n");
    EXPECT_EQ(t.status, 0);
  }
  EXPECT_EQ(ReadFile(image), kOldContent);
  EXPECT_EQ(Entries(directory), std::set<std::string>{"image.txt"});
}
#endif

#ifndef _WIN32
// A file of two names is written in place, so that both see the image, and
// Save says so: the old content was not kept until the new was complete.
TEST_F(MemoryImageTest, AFileOfTwoNamesIsWrittenInPlaceAndSaveSaysSo) {
  const fs::path image = directory / "image.txt";
  OldFile(image);
  fs::create_hard_link(image, directory / "other-name.txt");
  const Transcript t = RunSession("5 " + image.string() + "\n7\n");
  EXPECT_EQ(t.out, kStandardStartUp + "Filename to write:" + kMenu);
  EXPECT_EQ(t.err, image.string() + ": written in place\n");
  EXPECT_EQ(ReadFile(directory / "other-name.txt"), kStandardImage);
  EXPECT_EQ(fs::status(image).permissions(), kOddPermissions);
}
#endif

// The values that each layout below spells: byte a holds 0xFF - a.
const Image kValues = [] {
  Image values{};
  for (std::size_t a = 0; a < 128; ++a) {
    values[a] = static_cast<std::uint8_t>(0xFF - a);
  }
  return values;
}();

std::string Layout(const char* format, const char* afterEach, const char* afterLine) {
  std::string text;
  char number[16];
  for (std::size_t a = 0; a < 128; ++a) {
    std::snprintf(number, sizeof number, format, kValues[a]);
    text += number;
    text += a % 16 == 15 ? afterLine : afterEach;
  }
  return text;
}

struct LayoutCase {
  const char* name;
  std::string content;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadLayoutTest : public MemoryImageTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LoadLayoutTest, WritesTheSameBytesAndEchoesThemInSaveLayout) {
  const std::string image = File("image.txt");
  WriteFile(image, GetParam().content);
  const Transcript t = RunSession("4 " + image + "\n7\n");
  const std::string echo = Layout("%02x", " ", "\n");
  EXPECT_EQ(t.out, kStandardStartUp + "Filename to read:" + echo + kMenu);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(Memory(), kValues);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LoadLayoutTest,
    ::testing::Values(LayoutCase{"SaveLayout", Layout("%02x", " ", "\r\n")},
                      LayoutCase{"Uppercase", Layout("%02X", " ", "\n")},
                      LayoutCase{"OneLine", Layout("%02x", " ", " ")},
                      LayoutCase{"OnePerLine", Layout("%x", "\n", "\n")},
                      LayoutCase{"TabsAndPrefixes", Layout("0x%x", "\t", "\r\n")},
                      LayoutCase{"Signs", Layout("+%x", " ", "\n")},
                      LayoutCase{"MoreDigits", Layout("01%02x", " ", "\n")},
                      LayoutCase{"LeadingZeros", Layout("00%02x", " ", "\n")},
                      LayoutCase{"MoreThan128", Layout("%02x", " ", "\n") + "11 22 zz\n"}),
    [](const ::testing::TestParamInfo<LayoutCase>& c) { return std::string(c.param.name); });

struct RefusedCase {
  const char* name;
  const char* file;     // in the test's directory
  std::string content;  // none written when empty
  std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadRefusedTest : public MemoryImageTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(LoadRefusedTest, PrintsOneLineAndWritesNothing) {
  const RefusedCase& c = GetParam();
  const std::string name = File(c.file);
  if (!c.content.empty()) {
    WriteFile(name, c.content);
  }
  fs::create_directory(directory / "directory");
  pc->ComPort(2).bus().RecordTransactions();
  const Transcript t = RunSession("4 " + name + "\n7\n");
  EXPECT_EQ(t.out, kStandardStartUp + "Filename to read:" + kMenu);
  EXPECT_EQ(t.err, name + ": " + c.reason + "\n");
  EXPECT_EQ(t.status, 0);
  EXPECT_FALSE(AnyWriteScratchpad(pc->ComPort(2).bus()));
}

// The system's words for two refusals differ: Windows opens no directory as a
// file, and takes a name beyond its length limit for one that is not there.
#ifdef _WIN32
const char* const kDirectoryRefused = "Permission denied";
const char* const kNameTooLong = "No such file or directory";
#else
const char* const kDirectoryRefused = "Is a directory";
const char* const kNameTooLong = "File name too long";
#endif

std::string Numbers(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "5a ";
  }
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadRefusedTest,
    ::testing::Values(RefusedCase{"Missing", "missing.txt", "", "No such file or directory"},
                      RefusedCase{"Directory", "directory", "", kDirectoryRefused},
                      RefusedCase{"TooFewValues", "short.txt", Numbers(37) + "\n",
                                  "holds 37 values, 128 needed"},
                      RefusedCase{"WordInTheMiddle", "word.txt",
                                  Numbers(16) + "\n" + Numbers(4) + "here " + Numbers(108),
                                  "line 2: not a hexadecimal number after 20 values"},
                      // A value glued to other text is no value, nor two.
                      RefusedCase{"GluedSign", "glued.txt", Numbers(3) + "5-6 " + Numbers(125),
                                  "line 1: not a hexadecimal number after 3 values"}),
    [](const ::testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

#ifndef _WIN32
// A named pipe is read when a program holds it open for writing, and refused
// at once when none does, which might never come.
TEST_F(MemoryImageTest, LoadOfANamedPipeReadsItOnlyWhileItHasAWriter) {
  const fs::path pipe = directory / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const bool writer : {false, true}) {
    Memory().fill(0x00);
    const int fd = writer ? open(pipe.c_str(), O_RDWR) : -1;
    ASSERT_EQ(fd >= 0, writer);
    if (writer) {
      ASSERT_EQ(write(fd, kStandardImage.data(), kStandardImage.size()),
                static_cast<ssize_t>(kStandardImage.size()));
    }
    const Transcript t = RunSession("4 " + pipe.string() + "\n7\n");
    if (fd >= 0) {
      close(fd);
    }
    EXPECT_EQ(t.out, kStandardStartUp + "Filename to read:" +
                         (writer ? WithoutCarriageReturns(kStandardImage) : "") + kMenu);
    EXPECT_EQ(t.err, writer ? "" : pipe.string() + ": No such device or address\n");
    EXPECT_EQ(Memory()[0x7F], writer ? 0x7F : 0x00);
  }
}
#endif

TEST_F(MemoryImageTest, SaveReportsWhatItCouldNotWrite) {
  struct Case {
    std::string name;
    std::string reason;
  };
  std::vector<Case> cases = {{File("missing/image.txt"), "No such file or directory"},
                             {File(std::string(300, 'n').c_str()), kNameTooLong}};
#ifndef _WIN32
  // Windows has no device that is always full.
  cases.push_back({"/dev/full", "No space left on device"});
#endif
  for (const Case& c : cases) {
    const Transcript t = RunSession("5 " + c.name + "\n7\n");
    EXPECT_EQ(t.out, kStandardStartUp + "Filename to write:" + kMenu);
    EXPECT_EQ(t.err, c.name + ": " + c.reason + "\n");
  }
}

// A name is one word: a name answer with more on its line may have meant a
// name with a blank in it, and neither the first word's file nor the device
// is touched. Blanks and a carriage return after the name are nothing more.
TEST_F(MemoryImageTest, ANameAnswerWithMoreWordsIsNone) {
  const fs::path report = directory / "report";
  OldFile(report);
  for (const char* command : {"4 ", "5 "}) {
    pc->ComPort(2).bus().RecordTransactions();
    const Transcript t = RunSession(command + report.string() + " 2025.txt\n7\n");
    const char* prompt = command[0] == '4' ? "Filename to read:" : "Filename to write:";
    EXPECT_EQ(t.out, kStandardStartUp + prompt + "Input error\n" + kMenu);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(pc->ComPort(2).bus().Transactions().size(), 2u) << command;
  }
  EXPECT_EQ(ReadFile(report), kOldContent);
  const Transcript saved = RunSession("5 " + report.string() + " \t\r\n7\n");
  EXPECT_EQ(saved.out, kStandardStartUp + "Filename to write:" + kMenu);
  EXPECT_EQ(ReadFile(report), kStandardImage);
}

// Neither reads nor writes the device: the bus carries only the start-up's
// reset and ROM reading.
TEST_F(MemoryImageTest, EndOfInputAtTheNamePromptTouchesNothing) {
  for (const char* typed : {"4", "5\n"}) {
    pc->ComPort(2).bus().RecordTransactions();
    const Transcript t = RunSession(typed);
    EXPECT_TRUE(t.out.ends_with(typed[0] == '4' ? "Filename to read:\n" : "Filename to write:\n"));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(pc->ComPort(2).bus().Transactions().size(), 2u) << typed;
  }
}

}  // namespace
