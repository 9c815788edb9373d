#include "platforms/register/port_io/com_port_bases.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "common/com_port_name.h"

namespace {

constexpr char kProgram[] = "owmem-pcio";

// Both ends belong to the range, as in 3f8-3ff for eight ports.
struct PortRange {
  unsigned first = 0;
  unsigned last = 0;
};

std::string_view TrimmedBlanks(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

// One line of /proc/ioports, "first-last : name" (hexadecimal, indented below
// the range that holds it): the range when the name is "serial".
std::optional<PortRange> SerialRange(std::string_view line) {
  // from_chars skips no leading blanks, so the indentation of a nested line must go first. "
  // 03f8-03ff : serial" then gives first 0x3f8 and last 0x3ff.
  line = TrimmedBlanks(line);
  const char* const end = line.data() + line.size();
  PortRange range;
  const auto [dash, firstError] = std::from_chars(line.data(), end, range.first, 16);
  // The test against end comes before the dereference, since a line may stop right after its first
  // number.
  if (firstError != std::errc{} || dash == end || *dash != '-') {
    return std::nullopt;
  }
  const auto [colon, lastError] = std::from_chars(dash + 1, end, range.last, 16);
  // Even when no number was parsed, colon points into the line or to its end, so this view is
  // valid before lastError is tested.
  const std::string_view rest(colon, static_cast<std::size_t>(end - colon));
  constexpr std::string_view kSeparator = " : ";
  // The name must match in full: "serial8250" is refused.
  if (lastError != std::errc{} || !rest.starts_with(kSeparator) ||
      TrimmedBlanks(rest.substr(kSeparator.size())) != "serial") {
    return std::nullopt;
  }
  return range;
}

void Say(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// Eight characters hold "0x", up to five digits and the terminator; a 16-bit base needs at most
// four digits.
std::string Hex(unsigned value) {
  std::array<char, 8> digits{};
  std::snprintf(digits.data(), digits.size(), "0x%x", value);
  return digits.data();
}

}  // namespace

bool ListsSerialPort(std::string_view ioPorts, std::uint16_t base) {
  // Computed as unsigned, so a base near 0xFFFF does not wrap to a small number. Base 0x3F8 gives
  // last 0x3FF.
  const unsigned last = base + kUartPortCount - 1;
  std::istringstream lines{std::string(ioPorts)};
  for (std::string line; std::getline(lines, line);) {
    const std::optional<PortRange> range = SerialRange(line);
    // One range must hold all the ports; two adjoining ranges that cover half each do not count.
    if (range && range->first <= base && last <= range->last) {
      return true;
    }
  }
  return false;
}

// The BIOS fills the table at boot and nothing changes it afterwards, so one
// reading serves the whole run; a table that cannot be read is all zero.
const ComPortTable& ComPortBases::Table() {
  if (!table_) {
    std::string problem;
    table_ = sources_.readTable(problem);
    if (!table_) {
      Say(problem);
      table_ = ComPortTable{};
    }
  }
  return *table_;
}

const std::optional<std::string>& ComPortBases::IoPorts() {
  // A separate flag is needed because an empty ioPorts_ also stands for a read that failed.
  if (!ioPortsRead_) {
    std::string problem;
    ioPorts_ = sources_.readIoPorts(problem);
    ioPortsRead_ = true;
    if (!ioPorts_) {
      Say(problem + "; no COM port is used");
    }
  }
  return ioPorts_;
}

std::uint16_t ComPortBases::Base(std::uint8_t number) {
  if (number < 1 || number > kComPortCount) {
    return 0;
  }
  const std::uint16_t base = Table()[number - 1U];
  if (base == 0) {
    return 0;
  }
  const std::optional<std::string>& ioPorts = IoPorts();
  if (!ioPorts) {
    return 0;
  }
  if (!ListsSerialPort(*ioPorts, base)) {
    bool& said = refusalSaid_[number - 1U];
    if (!said) {
      const std::string port = ComPortName(number);
      Say(port + ": the BIOS table gives base " + Hex(base) +
          ", which the kernel does not list as a serial port (/proc/ioports); " + port +
          " is not used");
      said = true;
    }
    return 0;
  }
  return base;
}
