// The programs' command line: --adapter, --page-writes, --rom, --list, --help
// and --version. Anything else is refused before the program touches a port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/write_commands.h"
#include "link/link.h"

// What sits between the serial port and the bus: a passive adapter, on which
// the UART itself shapes every pulse, or an active one, whose line-driver
// chip makes them and speaks a byte protocol to the host.
enum Adapter : std::uint8_t { PassiveAdapter, ActiveAdapter };

struct ProgramOptions {
  WriteMode writeMode = ByteWrites;
  Adapter adapter = PassiveAdapter;
  // A port on which a reset gets no echo at all may have an active adapter
  // on it: said where the program could drive one.
  bool suggestActiveAdapter = false;
  // The one device that every transaction addresses; none: Skip ROM.
  std::optional<RomCode> rom{};
  // List the devices on the buses instead of serving the menu.
  bool listDevices = false;
};

enum class CommandLineVerdict : std::uint8_t { Run, ShowHelp, ShowVersion, Refuse };

struct CommandLine {
  CommandLineVerdict verdict = CommandLineVerdict::Run;
  ProgramOptions options;
  std::string refused;   // the first argument not understood, for Refuse
  const char* why = "";  // what is wrong with it
};

// What arguments (without the program's name) ask for. An argument not
// understood, or --list with --rom, wins over --help, and --help over
// --version.
CommandLine ParseCommandLine(std::span<const char* const> arguments);

// Which executable this is, for its usage text and --version.
struct ProgramIdentity {
  const char* name;
  const char* summary;  // one line: what it drives
  bool drivesActiveAdapters;
};

// Takes main's arguments into options. When the program is not to run
// (--help, --version, an argument not understood), prints what is due and
// returns the exit status: 0, or 2 with the usage on standard error. An
// adapter the program cannot drive is refused so too.
std::optional<int> TakeCommandLine(const ProgramIdentity& program, int argc,
                                   const char* const* argv, ProgramOptions& options);
