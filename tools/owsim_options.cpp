#include "tools/owsim_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "input/rom_code_text.h"

namespace owsim {

namespace {

enum LongOnly : int {
  kSeed = 256,
  kNoAdapter,
  kAlarm,
  kShorted,
  kLatency,
  kVersion,
  kAdapter,
};

// The range of a USB-serial converter's latency timer.
constexpr unsigned long long kLongestLatency = 255;

const option kLongOptions[] = {
    {"rom", required_argument, nullptr, 'r'},
    {"memory", required_argument, nullptr, 'm'},
    {"no-device", no_argument, nullptr, 'n'},
    {"second-device", required_argument, nullptr, 's'},
    {"write-protect", no_argument, nullptr, 'w'},
    {"bit-errors", required_argument, nullptr, 'e'},
    {"seed", required_argument, nullptr, kSeed},
    {"no-adapter", no_argument, nullptr, kNoAdapter},
    {"trace", required_argument, nullptr, 't'},
    {"pace", no_argument, nullptr, 'p'},
    {"latency", required_argument, nullptr, kLatency},
    {"adapter", required_argument, nullptr, kAdapter},
    {"link", required_argument, nullptr, 'l'},
    {"alarm", no_argument, nullptr, kAlarm},
    {"shorted", no_argument, nullptr, kShorted},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// "+": stop at the first argument that is not an option; ":": report a missing argument as such.
constexpr const char* kShortOptions = "+:r:m:ns:we:t:pl:h";

std::optional<double> ParseRate(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double rate = std::strtod(text, &end);
  // The whole text has to be the number: "0.5x" stops at x and is refused, as is empty text. The
  // range test is written as a negation so that "nan", which strtod accepts and which fails every
  // comparison, is refused too.
  if (end == text || *end != '\0' || errno != 0 || !(rate >= 0.0 && rate <= 1.0)) {
    return std::nullopt;
  }
  return rate;
}

// A decimal number from 0 to largest, digits only.
std::optional<unsigned long long> ParseWholeNumber(const char* text, unsigned long long largest) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // strtoull accepts a minus and wraps the value round: "-18446744073709551615" would come back as
  // 1 and pass the limit, hence the test of the first character. A value too large for the type is
  // caught through errno.
  if (end == text || *end != '\0' || errno != 0 || value > largest || text[0] == '-') {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> ParseSeed(const char* text) {
  // The limit is the largest 32-bit value, so the cast below loses nothing.
  const auto seed = ParseWholeNumber(text, 0xFFFFFFFFull);
  return seed ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*seed)) : std::nullopt;
}

std::optional<int> ParseLatency(const char* text) {
  const auto milliseconds = ParseWholeNumber(text, kLongestLatency);
  return milliseconds ? std::optional<int>(static_cast<int>(*milliseconds)) : std::nullopt;
}

std::string Refusal(const char* option, const char* needs) {
  return std::string("--") + option + " needs " + needs +
         " on the echo, which a pseudo-terminal cannot carry; --adapter=active makes it possible";
}

std::optional<bool> ParseAdapter(const char* text) {
  const std::string kind(text);
  if (kind == "passive" || kind == "active") {
    return kind == "active";
  }
  return std::nullopt;
}

// Faults that the passive adapter's echo could only show with marks a
// pseudo-terminal cannot carry; the chip says them in its reset reply.
std::optional<std::string> CheckFaults(const Options& options) {
  if (options.activeAdapter) {
    return std::nullopt;
  }
  if (options.alarm) {
    return Refusal("alarm", "a framing error");
  }
  if (options.shorted) {
    return Refusal("shorted", "breaks");
  }
  return std::nullopt;
}

// Settings that only mean something with a device on the bus.
std::optional<std::string> CheckConsistency(const Options& options) {
  if (auto problem = CheckFaults(options)) {
    return problem;
  }
  if (options.device) {
    return std::nullopt;
  }
  if (options.secondRom || options.writeProtected || options.bitErrorRate != 0.0 ||
      !options.memoryFile.empty()) {
    return std::string(
        "--no-device leaves nothing for --second-device, --write-protect, --bit-errors or "
        "--memory");
  }
  if (options.alarm) {
    return std::string("--no-device leaves nothing for --alarm");
  }
  return std::nullopt;
}

// Stores what parse makes of argument in target, or says what it should be.
template <typename Parser, typename Target>
std::optional<std::string> Store(const char* argument, Parser parse, Target& target,
                                 const char* expected) {
  // The parser returns an optional, and target keeps its old value when that is empty. For
  // --latency=300 the limit of 255 refuses the number and the message reads "not a latency from 0
  // to 255 milliseconds: 300".
  const auto value = parse(argument);
  if (!value) {
    return std::string("not ") + expected + ": " + argument;
  }
  target = *value;
  return std::nullopt;
}

// One option into options; the reason when its argument is unusable.
std::optional<std::string> Apply(int option, const char* argument, Options& options) {
  constexpr const char* kRomCode = "a ROM code (16 hexadecimal digits)";
  switch (option) {
    case 'r':
      return Store(argument, ParseRomCodeText, options.rom, kRomCode);
    case 's':
      return Store(argument, ParseRomCodeText, options.secondRom, kRomCode);
    case 'm':
      options.memoryFile = argument;
      return std::nullopt;
    case 'n':
      options.device = false;
      return std::nullopt;
    case 'w':
      options.writeProtected = true;
      return std::nullopt;
    case 'e':
      return Store(argument, ParseRate, options.bitErrorRate, "a rate from 0 to 1");
    case kSeed:
      return Store(argument, ParseSeed, options.seed, "a seed from 0 to 4294967295");
    case kNoAdapter:
      options.adapter = false;
      return std::nullopt;
    case 't':
      options.traceFile = argument;
      return std::nullopt;
    case 'p':
      options.paced = true;
      return std::nullopt;
    case kLatency:
      return Store(argument, ParseLatency, options.latencyMilliseconds,
                   "a latency from 0 to 255 milliseconds");
    case 'l':
      options.linkPath = argument;
      return std::nullopt;
    case kAdapter:
      return Store(argument, ParseAdapter, options.activeAdapter, "an adapter (passive or active)");
    case kAlarm:
      options.alarm = true;
      return std::nullopt;
    case kShorted:
      options.shorted = true;
      return std::nullopt;
    case 'h':
      options.help = true;
      return std::nullopt;
    case kVersion:
      options.version = true;
      return std::nullopt;
    default:
      return std::string("unknown option; see owsim --help");
  }
}

}  // namespace

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  // getopt_long starts at index 1, so a program name has to fill index 0. The copies also give it
  // the writable strings it asks for.
  std::vector<std::string> storage{"owsim"};
  storage.insert(storage.end(), args.begin(), args.end());
  // Taken only once storage is complete: adding a string later could move the others and leave
  // these pointers dangling.
  std::vector<char*> argv;
  for (std::string& arg : storage) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  Options options;
  optind = 0;  // a fresh scan, also when called more than once
  // Keeps getopt from printing messages itself; the caller gets the text and decides where it
  // goes.
  opterr = 0;
  const int argc = static_cast<int>(argv.size() - 1);
  for (int option;
       (option = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    if (option == ':' || option == '?') {
      return std::string(option == ':' ? "missing argument for " : "unknown option ") +
             argv[static_cast<std::size_t>(optind - 1)] + "; see owsim --help";
    }
    // The first problem ends the scan, so a --help after a bad option is not reached.
    if (auto problem = Apply(option, optarg, options)) {
      return *problem;
    }
  }
  // The scan stops at the first argument that is no option: in "-p foo -w" that is foo, which is
  // reported, and -w is never looked at.
  if (optind < argc) {
    return std::string("unexpected argument: ") + argv[static_cast<std::size_t>(optind)];
  }
  if (auto problem = CheckConsistency(options)) {
    return *problem;
  }
  return options;
}

std::string HelpText() {
  return R"(Usage: owsim [OPTION]...
Plays a serial 1-Wire adapter (passive, or active with its line-driver chip)
with a memory device on a pseudo-terminal, for owmem to use as a serial port.
Prints the terminal's path on standard output, then serves whatever program
opens it until owsim is ended by SIGINT, SIGTERM or SIGHUP. Try it with:
OWMEM_COM2=<the printed path> owmem

The device (by default ROM code 08 12 34 56 78 9A BC F1, memory byte a holding
the value a) and the bus are those of owmem-sim. The devices answer Read ROM,
Skip ROM, Match ROM and Search ROM, then Read Memory and the scratchpad
commands. Each byte is played at the bit rate the terminal is set to.

      --adapter=KIND        passive (the default: each byte is a UART frame on
                            the bus and comes back as its echo) or active (the
                            chip of an active adapter speaks its byte protocol)
  -r, --rom=CODE            the device's ROM code: 16 hexadecimal digits in bus
                            order, bytes optionally separated by : - or blanks
  -m, --memory=FILE         load the memory from this image file at start (when
                            it exists) and save it there at exit
  -n, --no-device           an adapter on an empty bus: no presence (the chip's
                            reset reply 0xCF)
  -s, --second-device=CODE  a second device with this ROM code on the same bus
  -w, --write-protect       the memory ignores copies from the scratchpad
  -e, --bit-errors=RATE     invert each bit a device sends with probability RATE
                            (0 to 1)
      --seed=N              seed of the bit errors, so that a run repeats (1)
      --no-adapter          no adapter: nothing sent comes back
      --alarm               with --adapter=active: the device signals an alarm
                            at each reset (the chip's reset reply 0xCE)
      --shorted             with --adapter=active: the bus is shorted to ground
                            (the chip's reset reply 0xCC)
  -t, --trace=FILE          record TX, the bus line and RX as a VCD file
  -p, --pace                release each echo only when its frame would have
                            ended at the real bit rate; the chip's replies when
                            its timing and rate would bring them
      --latency=MS          hold the echoes as a USB-serial converter's latency
                            timer does: each goes back when the timer next
                            expires, every MS milliseconds of the system's
                            monotonic clock, together with all others held by
                            then, in one burst (0 to 255; 0: at once, the
                            default). An echo is ready when its byte arrives,
                            or with --pace when its frame ends
  -l, --link=PATH           also make PATH a symbolic link to the terminal,
                            with the lock file PATH.lock beside it
  -h, --help                show this text
      --version             show the program's name and version

A --link PATH that exists is refused unless an owsim that has ended left it
behind: a running owsim holds a lock on PATH.lock, which names the terminal it
linked to, so a PATH that leads there while no owsim holds the lock is
replaced. A PATH that another owsim serves is refused, and anything else at
PATH or PATH.lock (a file, a link or lock file of someone else's, also one
that another user's owsim left) is left alone. owsim removes both when a
signal ends it. A --memory FILE that could not be saved at exit is refused at
start: in a directory that does not exist, or in one that may not be written
unless FILE exists and may be written (it is then written in place).

A pseudo-terminal carries no framing errors or breaks, so --alarm and --shorted
are refused for the passive adapter. For the same reason the chip of the
active adapter powers up whenever a program opens the terminal, and takes a
byte that arrives while the terminal is set to another rate than its own as a
master reset. It holds one byte while it works on the one before; a further
byte that comes meanwhile is lost.

An exclusive claim on the terminal (TIOCEXCL) is lifted once no program has it
open any more, also when the program that took it was killed.

Exit status: 0 after a signal ended the service (and for --help and
--version), 1 when the memory image could not be saved, the terminal failed, or
standard output could not be written (the help, the version, or the terminal's
path without --link), 2 for unusable options, files or --link paths at start.
)";
}

}  // namespace owsim
