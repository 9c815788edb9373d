// The command line of owsim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device_functions.h"
#include "sim/machine.h"

namespace owsim {

struct Options {
  sim::RomCode rom = sim::kStandardRomCode;
  bool device = true;
  std::optional<sim::RomCode> secondRom;
  bool writeProtected = false;
  double bitErrorRate = 0.0;
  std::uint32_t seed = 1;
  bool adapter = true;         // false: no adapter, nothing comes back
  bool activeAdapter = false;  // the chip of an active adapter, not a passive adapter
  bool alarm = false;          // the device signals an alarm at each reset
  bool shorted = false;
  std::string memoryFile;  // empty: none
  std::string traceFile;   // empty: none
  std::string linkPath;    // empty: none
  bool paced = false;
  int latencyMilliseconds = 0;  // 0: echoes go back as soon as they are due
  bool help = false;
  bool version = false;
};

// The options of args (without the program name), or why they cannot be used.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string HelpText();

}  // namespace owsim
