// Any bytes as the content of the memory image file that Load reads on the
// standard simulated PC. Load either takes the file's first 128 numbers, echoes
// them and writes exactly them, or refuses with one line on standard error and
// writes nothing. Which numbers it takes is checked against the C library's
// own "%x", each of which must read a whole word of the file.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/session.h"

namespace {

using Image = std::array<std::uint8_t, 128>;

constexpr std::size_t kValues = 128;
// Longer numbers than this may be clamped by the C library's "%x", while Load
// keeps their low bits.
constexpr int kDigitsWithoutOverflow = 8;

const std::string kStartUp =
    "COM port #2 at 0x2f8\nTouchReset:  1 presence pulse no alarm\n"
    "Device ID: 8, Serial number: 78563412, CRC: 0xF1\n" +
    kMenu + "Filename to read:";

const ScratchDirectory& Files() {
  static const ScratchDirectory files;
  return files;
}

struct Reference {
  bool complete = false;
  Image values{};
  std::array<bool, kValues> comparable{};
};

// The next word of the file: the characters up to white space or the end.
std::string ReadWord(std::FILE* file) {
  int c = std::getc(file);
  while (c != EOF && std::isspace(c) != 0) {
    c = std::getc(file);
  }
  std::string word;
  for (; c != EOF && std::isspace(c) == 0; c = std::getc(file)) {
    word.push_back(static_cast<char>(c));
  }
  return word;
}

// Each value is a word that "%x" reads whole, with digits after any 0x.
Reference ReadWithTheCLibrary(const std::string& path) {
  Reference reference;
  std::FILE* file = std::fopen(path.c_str(), "r");
  Require(file != nullptr, "the image file opens");
  std::size_t count = 0;
  for (; count < kValues; ++count) {
    const std::string word = ReadWord(file);
    unsigned value = 0;
    int end = 0;
    // NOLINTNEXTLINE(cert-err34-c): the C library's "%x" is the reference, overflow and all.
    if (std::sscanf(word.c_str(), "%x%n", &value, &end) != 1 ||
        static_cast<std::size_t>(end) != word.size() || word.ends_with('x') ||
        word.ends_with('X')) {
      break;
    }
    reference.values[count] = static_cast<std::uint8_t>(value);
    reference.comparable[count] = end <= kDigitsWithoutOverflow;
  }
  std::fclose(file);
  reference.complete = count == kValues;
  return reference;
}

int LowercaseDigit(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::size_t at = digits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The echo in Save's layout: 8 lines of 16 two-digit lowercase values.
bool ParseEcho(const std::string& echo, Image& values) {
  if (echo.size() != kValues * 3) {
    return false;
  }
  for (std::size_t a = 0; a < kValues; ++a) {
    const int high = LowercaseDigit(echo[3 * a]);
    const int low = LowercaseDigit(echo[3 * a + 1]);
    if (high < 0 || low < 0 || echo[3 * a + 2] != (a % 16 == 15 ? '\n' : ' ')) {
      return false;
    }
    values[a] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

bool AnyWriteScratchpad(sim::Machine& pc) {
  const auto& transactions = pc.ComPort(2).bus().Transactions();
  return std::any_of(transactions.begin(), transactions.end(), [](const sim::Transaction& t) {
    return t.bytes.size() >= 2 && t.bytes[0].sent == 0xCC && t.bytes[1].sent == 0x0F;
  });
}

void CheckAccepted(const Transcript& t, const Reference& reference, const Image& memory) {
  Require(reference.complete, "Load accepts only a file with 128 whole numbers");
  Require(t.err.empty(), "an accepted file is not reported");
  Require(t.out.starts_with(kStartUp) && t.out.ends_with(kMenu), "the dialogue of a load");
  Image echoed{};
  const std::string echo =
      t.out.substr(kStartUp.size(), t.out.size() - kStartUp.size() - kMenu.size());
  Require(ParseEcho(echo, echoed), "the echo is 8 lines of 16 values and nothing else");
  Require(echoed == memory, "the memory holds exactly the echoed values");
  for (std::size_t a = 0; a < kValues; ++a) {
    Require(!reference.comparable[a] || reference.values[a] == memory[a],
            "each value is the low byte of the number \"%x\" reads");
  }
}

void CheckRefused(const Transcript& t, const Reference& reference, const std::string& path,
                  const Image& before, sim::Machine& pc) {
  Require(!reference.complete, "Load refuses only a file without 128 whole numbers");
  Require(t.out == kStartUp + kMenu, "a refusal prints nothing on standard output");
  Require(t.err.starts_with(path + ": ") && t.err.ends_with("\n") &&
              t.err.find('\n') == t.err.size() - 1,
          "a refusal is one line \"name: reason\"");
  Require(!AnyWriteScratchpad(pc), "a refused file writes nothing to the device");
  Require(pc.ComPort(2).bus().Device(0).Memory() == before, "a refused file changes no byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (Files().Path() / "image.txt").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const Reference reference = ReadWithTheCLibrary(path);

  const auto pc = sim::MakeStandardPc();
  pc->ComPort(2).bus().RecordTransactions();
  const SimulatedMachineBinding binding(*pc);
  const Image before = pc->ComPort(2).bus().Device(0).Memory();
  const Transcript t = RunSession("4 " + path + "\n7\n");
  Require(t.status == 0, "Load returns to the menu");
  if (t.err.empty()) {
    CheckAccepted(t, reference, pc->ComPort(2).bus().Device(0).Memory());
  } else {
    CheckRefused(t, reference, path, before, *pc);
  }
  return 0;
}
