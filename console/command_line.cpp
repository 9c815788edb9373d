/*
 * Turns the argument list into options for the run, or into an exit status when there is nothing
 * to run. ParseCommandLine only judges the arguments and prints nothing; its verdict goes to
 * TakeCommandLine, which compares it with what the program can drive, does the printing and fills
 * the caller's options. Those options are written on the Run path alone, so a caller that gets a
 * status back finds them as they were.
 */
#include "console/command_line.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "input/rom_code_text.h"
#include "process/standard_streams.h"

namespace {

constexpr int kExitShown = 0;
constexpr int kExitUsage = 2;

constexpr const char* kAdapterOption = "--adapter=";

std::string AdapterUsage(const ProgramIdentity& program) {
  return program.drivesActiveAdapters
             ? "  --adapter=passive  the adapter joins the UART's TX and RX to the bus and\n"
               "                     the UART shapes every pulse (the default)\n"
               "  --adapter=active   a line-driver chip on the adapter makes the pulses;\n"
               "                     owmem speaks its byte protocol at 9600 bit/s\n"
             : "  --adapter=passive  the adapter joins the UART's TX and RX to the bus and\n"
               "                     the UART shapes every pulse: the one adapter this\n"
               "                     program drives\n";
}

// The synopsis and the adapter paragraph both depend on drivesActiveAdapters, so a program for
// passive adapters does not offer --adapter=active.
std::string UsageText(const ProgramIdentity& program) {
  return std::string("Usage: ") + program.name +
         (program.drivesActiveAdapters ? " [--adapter=passive|active]" : " [--adapter=passive]") +
         " [--page-writes] [--rom=CODE] [--list]\n"
         "Reads and writes the 128-byte memory of a 1-Wire memory device, from a menu\n"
         "on standard input; it starts on COM2.\n" +
         program.summary + "\n\n" + AdapterUsage(program) +
         "  --page-writes      Fill and Load write 32 bytes at a time: four verified\n"
         "                     scratchpad transactions a page, each page tried up to\n"
         "                     three times\n"
         "  --rom=CODE         address the one device with this ROM code (16\n"
         "                     hexadecimal digits in bus order, bytes optionally\n"
         "                     separated by : - or blanks) by Match ROM instead of\n"
         "                     Skip ROM, where a bus holds several devices\n"
         "  --list             list the ROM codes of the devices on the bus of each\n"
         "                     port that an OWMEM_COMn variable names (else COM2) and\n"
         "                     exit\n"
         "  -h, --help         show this text and exit\n"
         "  --version          show the program's name and version and exit\n";
}

// The adapter that an --adapter= argument names, if it names one.
std::optional<Adapter> AdapterNamed(std::string_view argument) {
  // Nothing is returned both for an argument of another kind and for an unknown or missing name,
  // so "--adapter=" and "--adapter=foo" end up as unrecognised arguments in the parse.
  if (!argument.starts_with(kAdapterOption)) {
    return std::nullopt;
  }
  // The prefix is 10 characters long, so "--adapter=active" leaves "active"; the comparison is
  // exact and case matters.
  const std::string_view name = argument.substr(std::string_view(kAdapterOption).size());
  if (name == "passive") {
    return PassiveAdapter;
  }
  if (name == "active") {
    return ActiveAdapter;
  }
  return std::nullopt;
}

// Both the reason and the usage go to standard error, which leaves standard output empty for a
// refused command line.
int Refuse(const ProgramIdentity& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program.name, why.c_str());
  std::fputs(UsageText(program).c_str(), stderr);
  return kExitUsage;
}

// line, refusing argument for why.
CommandLine Refused(CommandLine line, std::string_view argument, const char* why) {
  line.verdict = CommandLineVerdict::Refuse;
  line.refused = argument;
  // Only the pointer is kept, so why has to outlive the returned CommandLine, as a string literal
  // does; the argument is copied into a string.
  line.why = why;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  bool help = false;
  bool version = false;
  constexpr std::string_view kRomOption = "--rom=";
  std::string_view romArgument;
  // Arguments are taken left to right and a repeated option overwrites the earlier one:
  // "--adapter=active --adapter=passive" gives passive. The first argument that does not fit ends
  // the parse.
  for (const std::string_view argument : arguments) {
    if (argument.starts_with(kRomOption)) {
      // Kept whole for the conflict with --list, which can be detected only after the loop and has
      // to quote this argument.
      romArgument = argument;
      line.options.rom = ParseRomCodeText(argument.substr(kRomOption.size()));
      if (!line.options.rom) {
        return Refused(line, argument, "not a ROM code (16 hexadecimal digits):");
      }
    } else if (argument == "--page-writes") {
      line.options.writeMode = PageWrites;
    } else if (const std::optional<Adapter> adapter = AdapterNamed(argument)) {
      line.options.adapter = *adapter;
    } else if (argument == "--list") {
      line.options.listDevices = true;
    } else if (argument == "--help" || argument == "-h") {
      // Only noted here, so that later arguments are still checked: "--help --bogus" is refused,
      // not answered with the help.
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      return Refused(line, argument, "unrecognised argument");
    }
  }
  // A listing addresses no one device: a --rom with it would be ignored.
  if (line.options.listDevices && line.options.rom) {
    return Refused(line, romArgument,
                   "--list finds every device on the bus and cannot be given with");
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
  // Drops the program's name. With argc 0 the span is empty, and taking a subspan from 1 would be
  // undefined, hence the 0.
  const CommandLine line = ParseCommandLine(arguments.subspan(arguments.empty() ? 0 : 1));
  switch (line.verdict) {
    case CommandLineVerdict::Run:
      // The parse does not know the program, so the adapter is checked here, and only for a run:
      // --help beside --adapter=active still shows the help.
      if (line.options.adapter == ActiveAdapter && !program.drivesActiveAdapters) {
        return Refuse(program, "--adapter=active: this program drives a passive adapter only");
      }
      options = line.options;
      // Derived after the copy above, which would otherwise reset it to false. With the active
      // adapter already chosen there is nothing left to suggest.
      options.suggestActiveAdapter =
          program.drivesActiveAdapters && options.adapter == PassiveAdapter;
      // No status means that the caller goes on with the run.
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
      // Gives, for example, "unrecognised argument '--bogus'" after the program's name.
      return Refuse(program, std::string(line.why) + " '" + line.refused + "'");
  }
  return kExitUsage;
}
