// The program under each fault that the simulated PC can stage: start-up and
// every command in one run. It must answer every command within the time
// limits of its bus waits, print only its own texts, say on standard error
// how many bytes got no echo and save nothing it did not read, and a dump on
// the healed bus afterwards must show exactly the bytes that really reached
// the memory.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/command_loop.h"
#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/faults/transcript_grammar.h"
#include "tests/support/capture.h"
#include "tests/support/session.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;
using Image = std::array<std::uint8_t, 128>;
using sim::Machine;

constexpr std::uint16_t kCom2Base = 0x2F8;
constexpr std::uint16_t kNoUartBase = 0x3E8;
constexpr sim::Nanoseconds kTick = 54'925'494;  // 65 536 / 1 193 182 s
constexpr sim::Nanoseconds kResetLimitTicks = 2;
constexpr sim::Nanoseconds kTransferLimitTicks = 3;

// Standard input that hands the program one line per read, running a hook just
// before each line, which is when the program has finished with the line
// before and waits for the next: the moment between two commands.
class StagedInput {
 public:
  StagedInput(const std::vector<std::string>& lines, std::function<void(std::size_t)> beforeLine)
      : lines_(lines), beforeLine_(std::move(beforeLine)) {}

  std::FILE* Open() {
    const cookie_io_functions_t functions{&StagedInput::Read, nullptr, nullptr, nullptr};
    return fopencookie(this, "r", functions);
  }

 private:
  static ssize_t Read(void* cookie, char* buffer, std::size_t size) {
    auto& self = *static_cast<StagedInput*>(cookie);
    if (self.offset_ == 0) {
      if (self.next_ == self.lines_.size()) {
        return 0;
      }
      self.beforeLine_(self.next_);
    }
    const std::string& line = self.lines_[self.next_];
    const std::size_t count = std::min(size, line.size() - self.offset_);
    std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(self.offset_), count, buffer);
    self.offset_ += count;
    if (self.offset_ == line.size()) {
      self.offset_ = 0;
      ++self.next_;
    }
    return static_cast<ssize_t>(count);
  }

  const std::vector<std::string>& lines_;
  std::function<void(std::size_t)> beforeLine_;
  std::size_t next_ = 0;
  std::size_t offset_ = 0;  // of the next character of line next_ to hand over
};

Transcript RunStaged(const std::vector<std::string>& lines,
                     const std::function<void(std::size_t)>& beforeLine) {
  StartFreshLinkOnRegisterMaster();
  StagedInput staged(lines, beforeLine);
  std::FILE* stream = staged.Open();
  OperatorInput input(stream);
  int status = -1;
  const CapturedOutput output = CaptureOutput([&] { status = RunOwmem(input); });
  std::fclose(stream);
  return {output.out, output.err, status};
}

// The bus waits a command makes, each bounded by its limit when no echo comes.
struct Waits {
  sim::Nanoseconds resets;
  sim::Nanoseconds transfers;
  sim::Nanoseconds Limit() const {
    // One tick more for the register accesses around the waits.
    return (resets * kResetLimitTicks + transfers * kTransferLimitTicks + 1) * kTick;
  }
};

// Every transaction is a reset, Skip ROM and a command; a verified write is
// three of them: Write Scratchpad with the address and the value, Read
// Scratchpad with four bytes read back, Copy Scratchpad with the address and
// the status.
constexpr Waits kStartUpWaits{2, 9};         // the reported reset, Read ROM and 8 bytes
constexpr Waits kDumpWaits{3, 9 + 4 + 128};  // Read ROM, Read Memory, the closing reset
constexpr Waits kWriteWaits{3, 5 + 6 + 5};
constexpr Waits kPortWaits{1, 0};

constexpr Waits Times(Waits waits, sim::Nanoseconds count) {
  return {waits.resets * count, waits.transfers * count};
}

// One Read Memory transaction of the whole memory.
constexpr Waits kSaveWaits{1, 4 + 128};

struct Command {
  std::string line;
  Waits waits;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
};

const Command kStartUp{"start-up", kStartUpWaits, {}};

// The image that Load reads: byte a holds 0xFF - a, unlike the standard memory.
Image LoadedImage() {
  Image image{};
  for (std::size_t a = 0; a < image.size(); ++a) {
    image[a] = static_cast<std::uint8_t>(0xFF - a);
  }
  return image;
}

void WriteImageFile(const fs::path& path, const Image& image) {
  std::ofstream file(path);
  for (std::size_t a = 0; a < image.size(); ++a) {
    file << std::hex << unsigned{image[a]} << (a % 16 == 15 ? '\n' : ' ');
  }
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> Everywhere(const Image& image) {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  for (std::size_t a = 0; a < image.size(); ++a) {
    writes.emplace_back(static_cast<std::uint16_t>(a), image[a]);
  }
  return writes;
}

// What a write does to the memory under the fault.
enum class Writes : std::uint8_t { kLand, kLost, kLandOrLost };

bool Expected(Writes writes, std::uint8_t now, std::uint8_t before, std::uint8_t written) {
  switch (writes) {
    case Writes::kLand:
      return now == written;
    case Writes::kLost:
      return now == before;
    case Writes::kLandOrLost:
      return now == written || now == before;
  }
  return false;
}

// What Save finds under the fault: kNoEcho, no echo at all, so that it keeps
// the old file (here: none).
enum class Reads : std::uint8_t { kMemory, kAllOnes, kEither, kNoEcho };

// The 128 values of a saved image file.
Image SavedValues(const std::string& content) {
  Image values{};
  std::istringstream file(content);
  for (std::uint8_t& value : values) {
    unsigned number = 0;
    file >> std::hex >> number;
    value = static_cast<std::uint8_t>(number);
  }
  return values;
}

bool SavedAsRead(Reads reads, const Image& saved, const Image& memory) {
  Image allOnes{};
  allOnes.fill(0xFF);
  switch (reads) {
    case Reads::kMemory:
      return saved == memory;
    case Reads::kAllOnes:
      return saved == allOnes;
    case Reads::kEither:
      return true;
    case Reads::kNoEcho:
      return false;
  }
  return false;
}

// Which commands a case runs, for time's sake: a wait that runs out costs some
// 165 000 polls of the simulated PC.
enum class Script : std::uint8_t {
  kEveryCommand,
  kAllButFill,      // no echo comes: a Fill would be 2 048 waits that run out
  kDumpSingleOnly,  // every poll goes to an address without a UART, the slowest kind
};

struct FaultCase {
  const char* name;
  std::function<std::unique_ptr<Machine>()> make;
  // Runs before every line of input, with the line's index: between commands.
  std::function<void(Machine&, std::size_t)> between;
  std::string startUpReset;
  Script script;
  Writes writes;
  Reads reads;
  // How many commands get their echoes before the fault; the bytes of the
  // others get none, and each of these says so on standard error.
  std::size_t commandsEchoed = SIZE_MAX;
};

// For GoogleTest's messages: the case by its name.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

sim::MemoryDevice& Device(Machine& pc) {
  return pc.ComPort(2).bus().Device(0);
}

std::unique_ptr<Machine> Standard() {
  return sim::MakeStandardPc();
}

std::unique_ptr<Machine> Staged(const std::function<void(Machine&)>& stage) {
  auto pc = sim::MakeStandardPc();
  stage(*pc);
  return pc;
}

void NothingBetween(Machine&, std::size_t) {}

// The tick count a few ticks before midnight whenever a command begins.
void NearMidnight(Machine& pc, std::size_t) {
  constexpr std::uint32_t kTicksBefore = 3;
  const auto elapsed = static_cast<std::uint32_t>(pc.Now() / kTick);
  pc.SetStartTick(sim::kTicksPerDay - kTicksBefore - elapsed % sim::kTicksPerDay +
                  sim::kTicksPerDay);
}

Image DumpedBytes(const std::string& out) {
  Image bytes{};
  const std::size_t first = out.find("\n0000 ");
  EXPECT_NE(first, std::string::npos) << out;
  std::istringstream rows(out.substr(first));
  std::string address;
  for (std::size_t row = 0; row < 8; ++row) {
    rows >> address;
    for (std::size_t k = 0; k < 16; ++k) {
      unsigned value = 0;
      rows >> std::hex >> value;
      bytes[row * 16 + k] = static_cast<std::uint8_t>(value);
    }
    rows >> address;  // the text column
  }
  return bytes;
}

class FaultTableTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owmem-faults-XXXXXX";
    directory_ = mkdtemp(pattern);
    WriteImageFile(directory_ / "load.txt", LoadedImage());
  }
  void TearDown() override { fs::remove_all(directory_); }

  std::vector<Command> Commands(Script script) const {
    std::vector<Command> commands = {
        {"1\n", kDumpWaits, {}},
        {"2 10 ab\n", kWriteWaits, {{0x10, 0xAB}}},
    };
    if (script == Script::kEveryCommand) {
      commands.push_back({"3 5a\n", Times(kWriteWaits, 128), Everywhere(Image{})});
      for (auto& write : commands.back().writes) {
        write.second = 0x5A;
      }
    }
    if (script != Script::kDumpSingleOnly) {
      commands.push_back({"4 " + (directory_ / "load.txt").string() + "\n", Times(kWriteWaits, 128),
                          Everywhere(LoadedImage())});
      commands.push_back({"5 " + SavedFile().string() + "\n", kSaveWaits, {}});
    }
    commands.push_back({"6 1\n", kPortWaits, {}});
    commands.push_back({"6 2\n", kPortWaits, {}});
    commands.push_back({"7\n", {0, 0}, {}});
    return commands;
  }

  fs::path SavedFile() const { return directory_ / "saved.txt"; }

  // What the commands whose bytes get no echo say on standard error: how
  // many of their bytes got none; Save, that it saved nothing.
  std::string Errors(const std::vector<Command>& commands, std::size_t echoed) const {
    std::string errors;
    for (std::size_t i = echoed; i < commands.size(); ++i) {
      const bool save = commands[i].line.starts_with("5 ");
      const std::string bytes = std::to_string(commands[i].waits.transfers);
      if (bytes == "0") {
        continue;
      }
      const std::string count = bytes + " of " + bytes + " bytes got no echo in time";
      errors += save ? SavedFile().string() + ": not saved: COM2 did not answer (" + count + ")\n"
                     : "COM2: " + count + "\n";
    }
    return errors;
  }

  fs::path directory_;
};

// Looks at the run between two commands: the time the last one took, what its
// writes did to the memory, what Save wrote. Problems are collected, not
// reported at once, since the program's standard output is captured meanwhile.
class CommandWatch {
 public:
  CommandWatch(const FaultCase& c, Machine& pc, fs::path saved)
      : case_(c),
        pc_(pc),
        saved_(std::move(saved)),
        hasDevice_(pc.ComPort(2).bus().DeviceCount() > 0),
        memory_(hasDevice_ ? Device(pc).Memory() : Image{}) {}

  void AfterCommand(const Command& done) {
    if (pc_.Now() - began_ > done.waits.Limit()) {
      problems_.push_back(done.line + " took longer than its waits allow");
    }
    if (hasDevice_) {
      CheckWrites(done);
    }
    if (done.line.starts_with("5 ") && case_.reads == Reads::kNoEcho && fs::exists(saved_)) {
      problems_.push_back(done.line + " saved values that were not read");
    }
    if (done.line.starts_with("5 ") && case_.reads != Reads::kNoEcho &&
        !SavedAsRead(case_.reads, SavedValues(ReadFile(saved_)), memory_)) {
      problems_.push_back(done.line + " saved other values than the memory held");
    }
  }
  void BeforeCommand() { began_ = pc_.Now(); }

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void CheckWrites(const Command& done) {
    const Image& now = Device(pc_).Memory();
    for (const auto& [address, value] : done.writes) {
      if (!Expected(case_.writes, now[address], memory_[address], value)) {
        problems_.push_back(done.line + " left address " + std::to_string(address) + " at " +
                            std::to_string(now[address]));
      }
    }
    memory_ = now;
  }

  const FaultCase& case_;
  Machine& pc_;
  fs::path saved_;
  bool hasDevice_;
  Image memory_;
  sim::Nanoseconds began_ = 0;
  std::vector<std::string> problems_;
};

// A bit flipped in the start-up's Read ROM makes its CRC not fit, which is
// said after the ROM line; no other fault of the table may say it.
std::string WithoutCrcWarning(std::string err) {
  const std::string warning =
      "COM2: the ROM code's CRC does not fit: more than one device on the bus? --list shows them\n";
  if (err.starts_with(warning)) {
    err.erase(0, warning.size());
  }
  return err;
}

// Undoes every fault the table stages, and lists COM2 again.
void Heal(Machine& pc) {
  sim::MemoryDevice& device = Device(pc);
  device.SetAlarm(false);
  device.SetWriteProtected(false);
  device.SetBitFlips(0.0, 0);
  pc.ComPort(2).bus().SetShorted(false);
  pc.ComPort(2).bus().SetAdapterPresent(true);
  pc.SetComPortBase(2, kCom2Base);
}

TEST_P(FaultTableTest, AnswersInTimePrintsOnlyItsTextsAndLosesNoWrite) {
  const FaultCase& c = GetParam();
  const auto pc = c.make();
  const SimulatedMachineBinding binding(*pc);
  const std::vector<Command> commands = Commands(c.script);
  std::vector<std::string> lines(commands.size());
  std::transform(commands.begin(), commands.end(), lines.begin(),
                 [](const Command& command) { return command.line; });

  CommandWatch watch(c, *pc, SavedFile());
  const Transcript t = RunStaged(lines, [&](std::size_t index) {
    watch.AfterCommand(index == 0 ? kStartUp : commands[index - 1]);
    c.between(*pc, index);
    watch.BeforeCommand();
  });

  EXPECT_EQ(watch.problems(), std::vector<std::string>{});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(c.reads == Reads::kEither ? WithoutCrcWarning(t.err) : t.err,
            Errors(commands, std::min(c.commandsEchoed, commands.size())));
  EXPECT_EQ(FirstForeignOutput(t.out), std::string::npos) << t.out;
  EXPECT_TRUE(t.out.find(c.startUpReset) != std::string::npos) << t.out;
  EXPECT_EQ(fs::exists(SavedFile()),
            c.script != Script::kDumpSingleOnly && c.reads != Reads::kNoEcho);

  if (pc->ComPort(2).bus().DeviceCount() > 0) {
    Heal(*pc);
    const Transcript healthy = RunSession("1\n7\n");
    EXPECT_EQ(DumpedBytes(healthy.out), Device(*pc).Memory());
  }
}

const std::string kNoPresence = "TouchReset:  0 no presence detect\n";
const std::string kPresence = "TouchReset:  1 presence pulse no alarm\n";
const std::string kAlarm = "TouchReset:  2 alarm followed by presence\n";
const std::string kShort = "TouchReset:  3 short circuit to ground\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTableTest,
    ::testing::Values(
        FaultCase{"Healthy", Standard, NothingBetween, kPresence, Script::kEveryCommand,
                  Writes::kLand, Reads::kMemory},
        FaultCase{"NoDevice",
                  [] {
                    auto pc = std::make_unique<Machine>();
                    pc->AddComPort(1, 0x3F8);
                    pc->AddComPort(2, kCom2Base);
                    return pc;
                  },
                  NothingBetween, kNoPresence, Script::kEveryCommand, Writes::kLost,
                  Reads::kAllOnes},
        FaultCase{"AlarmDevice",
                  [] { return Staged([](Machine& pc) { Device(pc).SetAlarm(true); }); },
                  NothingBetween, kAlarm, Script::kEveryCommand, Writes::kLand, Reads::kMemory},
        FaultCase{"ShortedBus",
                  [] { return Staged([](Machine& pc) { pc.ComPort(2).bus().SetShorted(true); }); },
                  NothingBetween, kShort, Script::kAllButFill, Writes::kLost, Reads::kNoEcho, 0},
        // With midnight in every command too, so that the waits that run
        // out do so across the wrap of the tick count.
        FaultCase{"NoAdapterWhileTheTickCountWraps",
                  [] {
                    return Staged(
                        [](Machine& pc) { pc.ComPort(2).bus().SetAdapterPresent(false); });
                  },
                  NearMidnight, kShort, Script::kAllButFill, Writes::kLost, Reads::kNoEcho, 0},
        // Another program may drop DTR and RTS, which power the adapter; the
        // line setup of every reset turns them on again.
        FaultCase{"DtrRtsOffBetweenCommands", Standard,
                  [](Machine& pc, std::size_t) { pc.WriteUartRegister(kCom2Base, 4, 0x00); },
                  kPresence, Script::kEveryCommand, Writes::kLand, Reads::kMemory},
        FaultCase{"FlippedBits",
                  [] { return Staged([](Machine& pc) { Device(pc).SetBitFlips(0.02, 7); }); },
                  NothingBetween, "TouchReset: ", Script::kEveryCommand, Writes::kLandOrLost,
                  Reads::kEither},
        FaultCase{"WriteProtected",
                  [] { return Staged([](Machine& pc) { Device(pc).SetWriteProtected(true); }); },
                  NothingBetween, kPresence, Script::kEveryCommand, Writes::kLost, Reads::kMemory},
        // Gone once the start-up and the dump are done.
        FaultCase{"PortGoneAfterTheFirstCommand", Standard,
                  [](Machine& pc, std::size_t index) {
                    if (index == 1) {
                      pc.SetComPortBase(2, 0);
                    }
                  },
                  kPresence, Script::kEveryCommand, Writes::kLost, Reads::kNoEcho, 1},
        // The BIOS word names an address where no UART is: it reads 0xFF,
        // so the receiver never shows itself empty.
        FaultCase{"PortWithoutUart",
                  [] { return Staged([](Machine& pc) { pc.SetComPortBase(2, kNoUartBase); }); },
                  NothingBetween, kShort, Script::kDumpSingleOnly, Writes::kLost, Reads::kNoEcho,
                  0},
        FaultCase{"TickCountWrapsInEveryCommand", Standard, NearMidnight, kPresence,
                  Script::kEveryCommand, Writes::kLand, Reads::kMemory}),
    [](const ::testing::TestParamInfo<FaultCase>& c) { return std::string(c.param.name); });

}  // namespace
