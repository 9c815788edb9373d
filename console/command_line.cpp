#include "console/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "input/rom_code_text.h"
#include "process/standard_streams.h"

namespace {

constexpr int kExitShown = 0;
constexpr int kExitUsage = 2;

std::string UsageText(const ProgramIdentity& program) {
  return std::string("Usage: ") + program.name +
         " [--page-writes] [--rom=CODE] [--list]\n"
         "Reads and writes the 128-byte memory of a 1-Wire memory device, from a menu\n"
         "on standard input; it starts on COM2.\n" +
         program.summary +
         "\n"
         "\n"
         "  --page-writes  Fill and Load write 32 bytes at a time: four verified\n"
         "                 scratchpad transactions a page, each page tried up to\n"
         "                 three times\n"
         "  --rom=CODE     address the one device with this ROM code (16 hexadecimal\n"
         "                 digits in bus order, bytes optionally separated by : - or\n"
         "                 blanks) by Match ROM instead of Skip ROM, where a bus holds\n"
         "                 several devices\n"
         "  --list         list the ROM codes of the devices on the bus of each port\n"
         "                 that an OWMEM_COMn variable names (else COM2) and exit\n"
         "  -h, --help     show this text and exit\n"
         "  --version      show the program's name and version and exit\n";
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  constexpr std::string_view kRomOption = "--rom=";
  for (const std::string_view argument : arguments) {
    if (argument.starts_with(kRomOption)) {
      line.options.rom = ParseRomCodeText(argument.substr(kRomOption.size()));
      if (!line.options.rom) {
        line.verdict = CommandLineVerdict::Refuse;
        line.refused = argument;
        line.why = "not a ROM code (16 hexadecimal digits):";
        return line;
      }
    } else if (argument == "--page-writes") {
      line.options.writeMode = PageWrites;
    } else if (argument == "--list") {
      line.options.listDevices = true;
    } else if (argument == "--help" || argument == "-h") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      line.verdict = CommandLineVerdict::Refuse;
      line.refused = argument;
      line.why = "unrecognised argument";
      return line;
    }
  }
  if (help) {
    line.verdict = CommandLineVerdict::ShowHelp;
  } else if (version) {
    line.verdict = CommandLineVerdict::ShowVersion;
  }
  return line;
}

std::optional<int> TakeCommandLine(const ProgramIdentity& program, int argc,
                                   const char* const* argv, ProgramOptions& options) {
  const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  const CommandLine line = ParseCommandLine(arguments.subspan(arguments.empty() ? 0 : 1));
  switch (line.verdict) {
    case CommandLineVerdict::Run:
      options = line.options;
      return std::nullopt;
    case CommandLineVerdict::ShowHelp:
      // Through the standard streams' own writer, so that a failure is said
      // with its reason, as for every other output.
      WriteToStandardOutput(UsageText(program).c_str());
      return kExitShown;
    case CommandLineVerdict::ShowVersion:
      WriteToStandardOutput((std::string(program.name) + " " + OWMEM_VERSION + "\n").c_str());
      return kExitShown;
    case CommandLineVerdict::Refuse:
      std::fprintf(stderr, "%s: %s '%s'\n", program.name, line.why, line.refused.c_str());
      std::fputs(UsageText(program).c_str(), stderr);
      return kExitUsage;
  }
  return kExitUsage;
}
