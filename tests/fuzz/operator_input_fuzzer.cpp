// Any bytes as the whole standard input of the program on the standard
// simulated PC. The program must end at the end of its input, with status 0 at
// the menu or after Exit and 1 at a prompt, and print nothing but its own texts.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platforms/register/sim/platform_sim.h"
#include "sim/machine.h"
#include "tests/faults/transcript_grammar.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/session.h"

namespace {

const ScratchDirectory& Files() {
  static const ScratchDirectory files;
  return files;
}

// Load and Save take any word as a file name. Without a '/' every name stays
// inside the scratch directory, which is the working directory meanwhile.
std::string Confined(const std::uint8_t* data, std::size_t size) {
  std::string typed(reinterpret_cast<const char*>(data), size);
  std::replace(typed.begin(), typed.end(), '/', '_');
  return typed;
}

void CheckEnding(const Transcript& t) {
  Require(t.status == 0 || t.status == 1, "the exit status is 0 or 1");
  if (t.status == 0) {
    Require(t.out.ends_with(kMenu) || t.out.ends_with(kMenu + "\n"),
            "status 0 comes at the menu: after Exit, or at the end of input there");
  } else {
    Require(EndsAtAPrompt(t.out), "status 1 comes at a prompt");
  }
}

}  // namespace

// The program runs with the scratch directory as its working directory, so a
// crash report written meanwhile would land there: unless told otherwise,
// libFuzzer writes its reports to the directory it was started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr std::string_view kOption = "-artifact_prefix=";
  static std::vector<char*> arguments(*argv, *argv + *argc);
  const bool given = std::any_of(arguments.begin(), arguments.end(), [&](const char* argument) {
    return std::string_view(argument).starts_with(kOption);
  });
  if (!given) {
    static std::string prefix =
        std::string(kOption) + std::filesystem::current_path().string() + "/";
    arguments.insert(arguments.begin() + 1, prefix.data());
    *argc = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    *argv = arguments.data();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto pc = sim::MakeStandardPc();
  const SimulatedMachineBinding binding(*pc);
  const Transcript t = [&] {
    const WorkingDirectory inside(Files().Path());
    return RunSession(Confined(data, size));
  }();
  Files().Clear();
  CheckEnding(t);
  Require(FirstForeignOutput(t.out) == std::string::npos,
          "standard output holds only the program's texts");
  Require(OnlyFileReports(t.err), "standard error holds only file reports");
  return 0;
}
