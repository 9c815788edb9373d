// owsim as a program on the other end of its pseudo-terminal sees it: a ROM
// search, the timing of the echoes, a claim on the terminal, the paths it
// is given, and the chip of an active adapter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/accelerated_search.h"
#include "tests/sim/rom_search.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;
using harness::Finished;
using harness::OwsimProcess;
using Nanoseconds = std::int64_t;
constexpr Nanoseconds kMillisecond = 1'000'000;

Nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The slave side of owsim's terminal, raw, as a serial program opens it.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  bool SetRate(speed_t rate) const {
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
      return false;
    }
    cfmakeraw(&settings);
    return cfsetspeed(&settings, rate) == 0 && tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool WaitReadable(int timeoutMs) const {
    pollfd input{fd_, POLLIN, 0};
    return poll(&input, 1, timeoutMs) == 1;
  }

  // What one read gives once there is something to read.
  std::vector<std::uint8_t> ReadOnce(int timeoutMs = 2000) const {
    std::array<std::uint8_t, 512> buffer{};
    if (!WaitReadable(timeoutMs)) {
      return {};
    }
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    return {buffer.begin(), buffer.begin() + (count > 0 ? count : 0)};
  }

  // count bytes, in as many reads as it takes; fewer when they stop coming.
  std::vector<std::uint8_t> Read(std::size_t count) const {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
      const std::vector<std::uint8_t> more = ReadOnce();
      if (more.empty()) {
        break;
      }
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
  }

 private:
  int fd_;
};

// Resets at 9600 bit/s, slots at 115200, one byte and its echo at a time.
class PtyHost {
 public:
  explicit PtyHost(const Client& client) : client_(client) {}
  bool Reset() const {
    const bool presence = client_.SetRate(B9600) && Exchange(0xF0) != 0xF0;
    return client_.SetRate(B115200) && presence;
  }
  bool Slot(bool bit) const { return (Exchange(bit ? 0xFF : 0x00) & 1) != 0; }

 private:
  std::uint8_t Exchange(std::uint8_t byte) const {
    client_.Write({byte});
    const std::vector<std::uint8_t> echo = client_.ReadOnce();
    EXPECT_EQ(echo.size(), 1u);
    return echo.empty() ? 0xFF : echo[0];
  }

  const Client& client_;
};

using sim::testing::SearchCode;

struct SearchCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<SearchCode> found;
};

void PrintTo(const SearchCase& search, std::ostream* out) {
  *out << search.name;
}

class OwsimSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(OwsimSearchTest, FindsEveryDeviceOnTheBus) {
  OwsimProcess owsim(OWSIM_PROGRAM, GetParam().args);
  const Client client(owsim.SlavePath());
  PtyHost host(client);
  EXPECT_EQ(sim::testing::SearchBus(host), GetParam().found);
  EXPECT_EQ(owsim.Stop().status, 0);
}

constexpr SearchCode kStandardCode{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1};

INSTANTIATE_TEST_SUITE_P(
    Buses, OwsimSearchTest,
    ::testing::Values(SearchCase{"OneDevice", {}, {kStandardCode}},
                      SearchCase{"TwoDevices",
                                 {"--second-device", "0811223344556677"},
                                 {kStandardCode, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}},
                      SearchCase{"NoDevice", {"--no-device"}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Eight slots written at once: with a converter's latency timer they all come
// back in the one burst it sends when it next expires, and not before.
TEST(OwsimLatencyTest, EchoesOfABlockComeBackInOneBurstWhenTheTimerExpires) {
  constexpr Nanoseconds kPeriod = 100 * kMillisecond;
  OwsimProcess owsim(OWSIM_PROGRAM, {"--latency", "100"});
  const Client client(owsim.SlavePath());
  ASSERT_TRUE(client.SetRate(B115200));
  const std::vector<std::uint8_t> slots{0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00};

  const Nanoseconds written = MonotonicNow();
  client.Write(slots);
  EXPECT_EQ(client.ReadOnce(), slots);
  const Nanoseconds received = MonotonicNow();
  EXPECT_GE(received, (written / kPeriod + 1) * kPeriod) << "not before the timer expires";
  EXPECT_FALSE(client.WaitReadable(150)) << "nothing after the burst";
  EXPECT_EQ(owsim.Stop().status, 0);
}

// The times at which TX fell in a VCD trace.
std::vector<Nanoseconds> TxFalls(const std::string& path) {
  std::ifstream trace(path);
  std::vector<Nanoseconds> falls;
  Nanoseconds now = 0;
  bool dumped = false;  // past the initial values
  for (std::string line; std::getline(trace, line);) {
    if (line.starts_with('#')) {
      now = std::stoll(line.substr(1));
    } else if (line == "$end") {
      dumped = true;
    } else if (dumped && line == "0t") {
      falls.push_back(now);
    }
  }
  return falls;
}

// Paced, the trace shows every frame when the line carried it: the frames of
// a block back to back, and no more time between the first and the last frame
// than passed on the wall.
TEST(OwsimPaceTest, TheTraceKeepsTheTimeOfTheLine) {
  constexpr std::size_t kBlocks = 10;
  constexpr std::size_t kBlock = 24;
  constexpr Nanoseconds kFrame = Nanoseconds{10} * ((1'000'000'000 + 4800) / 9600);
  constexpr Nanoseconds kPseudoTerminalAllowance = 100'000;
  const ScratchDirectory scratch;
  const std::string trace = scratch.Path() / "pace.vcd";
  OwsimProcess owsim(OWSIM_PROGRAM, {"--pace", "--trace", trace});
  const Client client(owsim.SlavePath());
  ASSERT_TRUE(client.SetRate(B9600));
  // 0xFF: the start bit is the one fall of TX in each frame.
  const std::vector<std::uint8_t> block(kBlock, 0xFF);

  const Nanoseconds written = MonotonicNow();
  for (std::size_t b = 0; b < kBlocks; ++b) {
    client.Write(block);
    ASSERT_EQ(client.Read(kBlock), block);
  }
  const Nanoseconds wall = MonotonicNow() - written;
  EXPECT_EQ(owsim.Stop().status, 0);

  const std::vector<Nanoseconds> starts = TxFalls(trace);
  ASSERT_EQ(starts.size(), kBlocks * kBlock);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (i % kBlock != 0) {
      EXPECT_EQ(starts[i] - starts[i - 1], kFrame) << "frame " << i;
    }
  }
  EXPECT_LE(starts.back() + kFrame - starts.front(), wall + kPseudoTerminalAllowance);
}

// A program that opens the terminal, claims it and waits to be killed.
class Claimer {
 public:
  explicit Claimer(const std::string& path) {
    std::array<int, 2> ready{};
    if (pipe(ready.data()) != 0) {
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
      const char answer = fd >= 0 && ioctl(fd, TIOCEXCL) == 0 ? 'y' : 'n';
      if (write(ready[1], &answer, 1) == 1) {
        pause();
      }
      _exit(1);
    }
    close(ready[1]);
    char answer = 'n';
    claimed_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  Claimer(const Claimer&) = delete;
  Claimer& operator=(const Claimer&) = delete;
  ~Claimer() { Kill(); }

  bool claimed() const { return claimed_; }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool claimed_ = false;
};

// Whether the terminal is claimed, by the check the kernel makes when a
// program other than root opens it: a program that is not root gets EBUSY.
bool Claimed(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    return errno == EBUSY;
  }
  int claimed = 0;
  const bool asked = ioctl(fd, TIOCGEXCL, &claimed) == 0;
  close(fd);
  return !asked || claimed != 0;
}

// Whether the claim is gone and stays gone. Whenever a program closes the
// terminal, owsim drops a claim for a moment to see whether anyone is left
// and puts it back when someone is; a look just after another look's close
// may fall into that moment. So the claim counts as lifted only when a few
// looks in a row, each well after the one before, find none.
bool LiftedToStay(const std::string& path) {
  constexpr int kLooksInARow = 3;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int inARow = 0;
  while (inARow < kLooksInARow && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    inARow = Claimed(path) ? 0 : inARow + 1;
  }
  return inARow == kLooksInARow;
}

TEST(OwsimClaimTest, AKilledProgramsClaimIsLiftedAndALivingOnesKept) {
  OwsimProcess owsim(OWSIM_PROGRAM, {});
  Claimer claimer(owsim.SlavePath());
  ASSERT_TRUE(claimer.claimed());
  // Each look at the claim opens and closes the terminal, which owsim notices.
  for (int look = 0; look < 3; ++look) {
    EXPECT_TRUE(Claimed(owsim.SlavePath()));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  claimer.Kill();
  EXPECT_TRUE(LiftedToStay(owsim.SlavePath()));

  // The terminal still serves.
  const Client client(owsim.SlavePath());
  ASSERT_TRUE(client.SetRate(B115200));
  client.Write({0xA5});
  EXPECT_EQ(client.ReadOnce(), std::vector<std::uint8_t>{0xA5});
  EXPECT_EQ(owsim.Stop().status, 0);
}

// owsim --adapter=active: the chip of an active adapter on the terminal, as
// a host speaks to it.
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kChipTiming = 0xC1;
constexpr std::uint8_t kChipReset = 0xC1;

// The terminal of an owsim with the chip, opened at 9600 bit/s.
class ChipClient {
 public:
  explicit ChipClient(const OwsimProcess& owsim) : client_(owsim.SlavePath()) {
    EXPECT_TRUE(client_.SetRate(B9600));
  }

  const Client& client() const { return client_; }

  // Writes bytes and reads up to `replies` replies.
  Bytes Transact(const Bytes& bytes, std::size_t replies) const {
    client_.Write(bytes);
    return client_.Read(replies);
  }

 private:
  Client client_;
};

OwsimProcess StartChip(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"--adapter=active"};
  args.insert(args.end(), extra.begin(), extra.end());
  return OwsimProcess(OWSIM_PROGRAM, args);
}

struct ChipResetCase {
  const char* name;
  std::vector<std::string> args;
  Bytes replies;
};

void PrintTo(const ChipResetCase& reset, std::ostream* out) {
  *out << reset.name;
}

class OwsimChipResetTest : public ::testing::TestWithParam<ChipResetCase> {};

TEST_P(OwsimChipResetTest, TheReplySaysWhatTheBusDid) {
  OwsimProcess owsim = StartChip(GetParam().args);
  const ChipClient chip(owsim);
  EXPECT_EQ(chip.Transact({kChipTiming, kChipReset}, GetParam().replies.size()),
            GetParam().replies);
  EXPECT_FALSE(chip.client().WaitReadable(200)) << "nothing more";
  EXPECT_EQ(owsim.Stop().status, 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, OwsimChipResetTest,
                         ::testing::Values(ChipResetCase{"Presence", {}, {0xCD}},
                                           ChipResetCase{"NoDevice", {"--no-device"}, {0xCF}},
                                           ChipResetCase{"Alarm", {"--alarm"}, {0xCE}},
                                           ChipResetCase{"Shorted", {"--shorted"}, {0xCC}},
                                           ChipResetCase{"NoAdapter", {"--no-adapter"}, {}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OwsimChipTest, SearchesTheBusThroughTheAccelerator) {
  OwsimProcess owsim = StartChip({"--second-device", "0811223344556677"});
  const ChipClient chip(owsim);
  chip.client().Write({kChipTiming});
  EXPECT_EQ(sim::testing::AcceleratedSearchBus(chip),
            (std::vector<sim::testing::AcceleratedCode>{
                kStandardCode, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}));
  EXPECT_EQ(owsim.Stop().status, 0);
}

// A pseudo-terminal carries no break: the chip powers up whenever a program
// opens the terminal, and waits for the timing byte. Each program here
// reads the write-1 low time, then changes it.
TEST(OwsimChipTest, EachProgramThatOpensTheTerminalFindsTheChipPoweredUp) {
  OwsimProcess owsim = StartChip();
  for (int program = 0; program < 2; ++program) {
    const ChipClient chip(owsim);
    EXPECT_EQ(chip.Transact({kChipTiming, kChipReset, 0x09, 0x45}, 3), (Bytes{0xCD, 0x00, 0x44}))
        << "program " << program;
  }
  EXPECT_EQ(owsim.Stop().status, 0);
}

// The chip moves to 19 200 bit/s; a byte at 9600 is then a framing error,
// so a master reset: back to 9600 bit/s, the timing byte, the parameters at
// their defaults.
TEST(OwsimChipTest, AByteAtAnotherRateThanTheChipsIsAMasterReset) {
  OwsimProcess owsim = StartChip();
  const ChipClient chip(owsim);
  EXPECT_EQ(chip.Transact({kChipTiming, 0x45, 0x73}, 2), (Bytes{0x44, 0x72}));
  ASSERT_TRUE(chip.client().SetRate(B19200));
  EXPECT_EQ(chip.Transact({kChipReset}, 1), Bytes{0xCD});
  ASSERT_TRUE(chip.client().SetRate(B9600));
  EXPECT_EQ(chip.Transact({kChipReset, kChipTiming, 0x09, kChipReset}, 2), (Bytes{0x00, 0xCD}));
  EXPECT_FALSE(chip.client().WaitReadable(200)) << "nothing more";
  EXPECT_EQ(owsim.Stop().status, 0);
}

// At 115 200 bit/s two frames arrive while a data byte is on the bus: the
// first is held, the second lost, as on a real chip.
TEST(OwsimChipTest, AHostThatStreamsFasterThanTheBusLosesBytes) {
  OwsimProcess owsim = StartChip({"--no-device"});
  const ChipClient chip(owsim);
  EXPECT_EQ(chip.Transact({kChipTiming, 0x77}, 1), Bytes{0x76});
  ASSERT_TRUE(chip.client().SetRate(B115200));
  EXPECT_EQ(chip.Transact({0xE1, 0x11, 0x22, 0x33}, 2), (Bytes{0x11, 0x22}));
  EXPECT_EQ(chip.Transact({0xE3, kChipReset}, 1), Bytes{0xCF}) << "0x33 is not late but lost";
  EXPECT_EQ(owsim.Stop().status, 0);
}

// A memory byte written through the chip as a host writes it: Write
// Scratchpad (the value 0xE3 sent twice in data mode), Read Scratchpad for
// its E/S, Copy Scratchpad, each transaction ended by the next one's reset.
// owsim saves it with the rest of the memory.
TEST(OwsimChipTest, AByteWrittenThroughTheChipIsInTheSavedMemory) {
  const ScratchDirectory scratch;
  const std::string memory = scratch.Path() / "memory.txt";
  OwsimProcess owsim = StartChip({"--memory", memory});
  const ChipClient chip(owsim);
  chip.client().Write({kChipTiming});
  EXPECT_EQ(
      chip.Transact({kChipReset, 0xE1, 0xCC, 0x0F, 0x10, 0x00, 0xE3, 0xE3, 0xE3, kChipReset}, 7),
      (Bytes{0xCD, 0xCC, 0x0F, 0x10, 0x00, 0xE3, 0xCD}));
  EXPECT_EQ(chip.Transact({0xE1, 0xCC, 0xAA, 0xFF, 0xFF, 0xFF, 0xE3, kChipReset}, 6),
            (Bytes{0xCC, 0xAA, 0x10, 0x00, 0x10, 0xCD}));
  EXPECT_EQ(chip.Transact({0xE1, 0xCC, 0x55, 0x10, 0x00, 0x10, 0xE3, kChipReset}, 6),
            (Bytes{0xCC, 0x55, 0x10, 0x00, 0x10, 0xCD}));
  EXPECT_EQ(owsim.Stop().status, 0);

  std::ifstream saved(memory);
  std::vector<unsigned> values;
  for (unsigned value = 0; saved >> std::hex >> value;) {
    values.push_back(value);
  }
  ASSERT_EQ(values.size(), 128u);
  for (unsigned address = 0; address < 128; ++address) {
    EXPECT_EQ(values[address], address == 0x10 ? 0xE3 : address) << address;
  }
}

// Paced, a Read ROM in one write takes the chip's time: the frames at
// 9600 bit/s, the reset, the slots of the last byte and its reply's frame
// (less the terminal's own delay, 0.1 ms, which owsim allows for).
TEST(OwsimChipPaceTest, RepliesComeNoSoonerThanTheChipCouldSendThem) {
  constexpr Nanoseconds kFrame = 10 * Nanoseconds{104'167};
  OwsimProcess owsim = StartChip({"--pace"});
  const ChipClient chip(owsim);
  chip.client().Write({kChipTiming});
  Bytes readRom{kChipReset, 0xE1, 0x33};
  readRom.insert(readRom.end(), 8, 0xFF);
  readRom.push_back(0xE3);
  Bytes expected{0xCD, 0x33};
  expected.insert(expected.end(), kStandardCode.begin(), kStandardCode.end());

  const Nanoseconds written = MonotonicNow();
  EXPECT_EQ(chip.Transact(readRom, expected.size()), expected);
  const Nanoseconds taken = MonotonicNow() - written;
  EXPECT_GE(taken, 12 * kFrame + 480'000 - 100'000);
  EXPECT_EQ(owsim.Stop().status, 0);
}

// What a directory holds: each name with a link's target or a file's text.
std::map<std::string, std::string> Listing(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    std::string& seen = entries[entry.path().filename().string()];
    if (entry.is_symlink()) {
      seen = "-> " + fs::read_symlink(entry.path()).string();
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      seen = "= " + text.str();
    }
  }
  return entries;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string WithFolder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
    text.replace(at, 5, folder);
  }
  return text;
}

// owsim run with args until it ends by itself (program: what starts it). One
// that serves instead is stopped, and the path of its terminal is in the output.
Finished RunUntilRefused(const std::vector<std::string>& args,
                         const std::string& program = OWSIM_PROGRAM) {
  harness::ChildProcess owsim(program, args, {});
  if (const std::optional<std::string> terminal = owsim.ReadLine(std::chrono::seconds(10))) {
    owsim.Signal(SIGTERM);
    Finished served = owsim.Finish();
    served.out.insert(0, *terminal + "\n");
    return served;
  }
  return owsim.Finish();
}

// Paths owsim refuses at start: it ends at once, says why, serves no
// terminal, and leaves everything as it was.
struct RefusedPathCase {
  const char* name;
  void (*stage)(const fs::path& folder);
  std::vector<std::string> args;  // {dir}: the scratch folder
  const char* complaint;
};

void PrintTo(const RefusedPathCase& refused, std::ostream* out) {
  *out << refused.name;
}

class OwsimRefusedPathTest : public ::testing::TestWithParam<RefusedPathCase> {};

TEST_P(OwsimRefusedPathTest, EndsAtOnceAndLeavesEverythingAlone) {
  const ScratchDirectory scratch;
  const std::string folder = scratch.Path().string();
  WriteFile(scratch.Path() / "mine.txt", "my own file\n");
  GetParam().stage(scratch.Path());
  const auto found = Listing(scratch.Path());
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    args.push_back(WithFolder(arg, folder));
  }

  const Finished refused = RunUntilRefused(args);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, WithFolder(GetParam().complaint, folder));
  EXPECT_EQ(Listing(scratch.Path()), found);
}

const char* const kNotLeftBehind =
    "owsim: {dir}/com2: exists and is not the link of an owsim that has ended; left alone\n";

INSTANTIATE_TEST_SUITE_P(
    Paths, OwsimRefusedPathTest,
    ::testing::Values(
        RefusedPathCase{"AFile", [](const fs::path& folder) { WriteFile(folder / "com2", "x\n"); },
                        {"--link", "{dir}/com2"}, kNotLeftBehind},
        RefusedPathCase{
            "ALinkToAFile",
            [](const fs::path& folder) { fs::create_symlink(folder / "mine.txt", folder / "com2"); },
            {"--link", "{dir}/com2"}, kNotLeftBehind},
        // With no lock file beside it nothing says an owsim made it, whatever it leads to.
        RefusedPathCase{"ALinkNoOwsimMade",
                        [](const fs::path& folder) {
                          fs::create_symlink("/dev/pts/no-such-terminal", folder / "com2");
                        },
                        {"--link", "{dir}/com2"}, kNotLeftBehind},
        RefusedPathCase{"ALinkThatIsNotWhereTheLockSays",
                        [](const fs::path& folder) {
                          WriteFile(folder / "com2.lock", "owsim link to /dev/pts/4242\n");
                          fs::create_symlink(folder / "mine.txt", folder / "com2");
                        },
                        {"--link", "{dir}/com2"}, kNotLeftBehind},
        RefusedPathCase{
            "SomeoneElsesLockFile",
            [](const fs::path& folder) { WriteFile(folder / "com2.lock", "my notes\n"); },
            {"--link", "{dir}/com2"},
            "owsim: {dir}/com2.lock: not a lock file of owsim's; left alone\n"},
        RefusedPathCase{"MemoryInAFolderThatIsNotThere", [](const fs::path&) {},
                        {"--memory", "{dir}/gone/memory.txt"},
                        "owsim: {dir}/gone/memory.txt: there is no directory {dir}/gone to save "
                        "it in\n"}),
    [](const ::testing::TestParamInfo<RefusedPathCase>& refused) { return refused.param.name; });

// The user nobody, whom the test below runs owsim as when it runs as root
// (who may write any directory).
constexpr uid_t kNobody = 65534;

// Gives a directory back its write permission, also when a test fails.
class WritableAgain {
 public:
  explicit WritableAgain(fs::path directory) : directory_(std::move(directory)) {}
  WritableAgain(const WritableAgain&) = delete;
  WritableAgain& operator=(const WritableAgain&) = delete;
  ~WritableAgain() { fs::permissions(directory_, fs::perms::owner_all); }

 private:
  fs::path directory_;
};

// A --memory FILE in a directory that may not be written could be saved at
// exit only in place: it is refused at start unless there is such a file
// that may be written, which is then served and saved into.
TEST(OwsimMemoryTest, AFolderThatMayNotBeWrittenTakesOnlyAFileToWriteInPlace) {
  const ScratchDirectory scratch;
  const bool root = geteuid() == 0;
  const fs::path folder = scratch.Path() / "read-only";
  const std::string memory = (folder / "memory.txt").string();
  fs::create_directory(folder);
  const WritableAgain restored(folder);
  fs::permissions(scratch.Path(), fs::perms::owner_all | fs::perms::others_exec);
  const auto run = [root, &memory] {
    return root ? RunUntilRefused(
                      {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                       "--clear-groups", OWSIM_PROGRAM, "--memory", memory},
                      "/usr/bin/setpriv")
                : RunUntilRefused({"--memory", memory});
  };
  const auto toTheUser = [root](const fs::path& path) {
    ASSERT_TRUE(!root || chown(path.c_str(), kNobody, kNobody) == 0);
  };
  toTheUser(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_exec);

  const Finished refused = run();
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "owsim: " + memory + ": cannot be saved there: Permission denied\n");
  EXPECT_TRUE(fs::is_empty(folder));

  std::string image;
  for (int value = 0; value < 128; ++value) {
    image += value % 16 == 15 ? "5a\r\n" : "5a ";
  }
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  WriteFile(memory, image + "more after the values");
  toTheUser(memory);
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  const Finished served = run();
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.err, "");
  EXPECT_EQ(Listing(folder), (std::map<std::string, std::string>{{"memory.txt", "= " + image}}));
}

// What an owsim of nobody's left when it was killed, or half of it: root's
// owsim, which could take anything over, leaves another user's lock file and
// link alone.
TEST(OwsimLinkTest, RootLeavesAnotherUsersLeftoversAlone) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs files of another user: runs as root";
  }
  const ScratchDirectory scratch;
  const fs::path link = scratch.Path() / "com2";
  const fs::path lock = scratch.Path() / "com2.lock";
  struct Case {
    const fs::path& nobodys;
    const char* refusal;
  };
  for (const Case& c : {Case{lock, "com2.lock: another user's lock file; left alone"},
                        Case{link, "com2: another user's link; left alone"}}) {
    scratch.Clear();
    WriteFile(lock, "owsim link to /dev/pts/4242\n");
    fs::create_symlink("/dev/pts/4242", link);
    ASSERT_EQ(lchown(c.nobodys.c_str(), kNobody, kNobody), 0);
    const auto found = Listing(scratch.Path());

    const Finished refused = RunUntilRefused({"--link", link.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "owsim: " + (scratch.Path() / c.refusal).string() + "\n");
    EXPECT_EQ(Listing(scratch.Path()), found);
  }
}

// One byte through path comes back: the terminal behind it serves.
bool Echoes(const std::string& path) {
  const Client client(path);
  if (!client.SetRate(B115200)) {
    return false;
  }
  client.Write({0x5A});
  return client.ReadOnce() == std::vector<std::uint8_t>{0x5A};
}

TEST(OwsimLinkTest, ASecondOwsimLeavesTheFirstOnesLinkAlone) {
  const ScratchDirectory scratch;
  const std::string link = scratch.Path() / "com2";
  OwsimProcess first(OWSIM_PROGRAM, {"--link", link});

  const Finished second = RunUntilRefused({"--link", link});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "owsim: " + link + ": in use by owsim process " +
                            std::to_string(first.Pid()) + " (it holds " + link + ".lock)\n");
  EXPECT_EQ(fs::read_symlink(link), first.SlavePath());
  EXPECT_TRUE(Echoes(link));

  EXPECT_EQ(first.Stop().status, 0);
  EXPECT_TRUE(fs::is_empty(scratch.Path())) << "the link and its lock file go with owsim";
}

// Killed, owsim cannot remove its link; the next owsim on the path takes it
// over, although the dead one's terminal may by then be someone else's.
TEST(OwsimLinkTest, TheNextOwsimTakesOverTheLinkOfAKilledOne) {
  const ScratchDirectory scratch;
  const std::string link = scratch.Path() / "com2";
  std::optional<OwsimProcess> owsim;
  owsim.emplace(OWSIM_PROGRAM, std::vector<std::string>{"--link", link});
  owsim.reset();  // killed
  ASSERT_TRUE(fs::is_symlink(link));

  owsim.emplace(OWSIM_PROGRAM, std::vector<std::string>{"--link", link});
  EXPECT_EQ(fs::read_symlink(link), owsim->SlavePath());
  EXPECT_TRUE(Echoes(link));
  EXPECT_EQ(owsim->Stop().status, 0);
  EXPECT_TRUE(fs::is_empty(scratch.Path()));
}

TEST(OwsimOutputTest, HelpAndVersionOnStandardOutput) {
  const Finished help = harness::RunToEnd(OWSIM_PROGRAM, {"--help"}, {}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: owsim [OPTION]...\n")) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  const Finished shortHelp = harness::RunToEnd(OWSIM_PROGRAM, {"-h"}, {}, "");
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  const Finished version = harness::RunToEnd(OWSIM_PROGRAM, {"--version"}, {}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("owsim ") + OWMEM_VERSION + "\n");
  for (const Finished* shown : {&help, &shortHelp, &version}) {
    EXPECT_EQ(shown->err, "");
  }
}

// What owsim prints on standard output is its whole answer: the help, the
// version, or the path of its terminal, which without a link nobody could
// find otherwise.
// Standard output on a full disk is said, with status 1, and nothing served
// (one that serves all the same is ended by the timeout, with status 124).
TEST(OwsimOutputTest, AFullDiskIsSaidAndEndsWithStatusOne) {
  for (const char* options : {"--help", "--version", ""}) {
    const Finished run = harness::RunToEnd(
        "/bin/sh",
        {"-c", std::string("exec timeout 10 ") + OWSIM_PROGRAM + " " + options + " >/dev/full"}, {},
        "");
    EXPECT_EQ(run.status, 1) << options;
    EXPECT_EQ(run.err, "owsim: write error: No space left on device\n") << options;
  }
}

}  // namespace
