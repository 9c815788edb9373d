/*
 * Searches serial ports for devices, prints the ROM codes found, and warns on standard error when
 * a code fails its CRC or the chosen device is absent. Listing takes one port at a time: select
 * it, search, print, then report bytes that got no echo. The two warning functions search no other
 * port; they take the port number from the shared linkState, so they describe whatever it holds
 * when called.
 */
#include "console/bus_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/com_port_name.h"
#include "console/echo_report.h"
#include "console/port_command.h"
#include "link/line_facts.h"
#include "link/rom_search.h"

namespace {

// A reset text without its blank and digit: "no com port found".
const char* ResetWords(ResetResult result) {
  // The result points into the reset text itself, so each text passed here needs three leading
  // characters to drop.
  return ResetText(result) + 3;
}

constexpr int kExitListed = 0;
constexpr int kExitNoPort = 1;
constexpr std::uint8_t kListedWhenNoneIsNamed = 2;

// The ports that OWMEM_COMn names, COM1 first; COM2 when none is named. An
// empty variable names no device, as the COM table reads it: its port would
// be the default device, which a search must not touch.
std::vector<std::uint8_t> PortsToSearch() {
  std::vector<std::uint8_t> named;
  for (std::uint8_t number = 1; number <= line::kComPorts; ++number) {
    const std::string variable = "OWMEM_" + ComPortName(number);
    const char* device = std::getenv(variable.c_str());
    if (device != nullptr && *device != '\0') {
      named.push_back(number);
    }
  }
  return named.empty() ? std::vector<std::uint8_t>{kListedWhenNoneIsNamed} : named;
}

void PrintSearchResult(std::uint8_t number, const RomSearchResult& result) {
  for (const RomCode& code : result.codes) {
    std::printf("%s: %s\n", ComPortName(number).c_str(), RomCodeWords(code).c_str());
  }
  // A search cut short before its first code proves nothing about the bus, so it gets only the
  // warning below.
  if (result.codes.empty() && !result.cutShort) {
    // A reset that found more than a quiet bus says what it found.
    const char* reset = result.reset == NoPresence ? "" : ResetWords(result.reset);
    std::printf("%s: no device on the bus%s%s\n", ComPortName(number).c_str(),
                *reset != '\0' ? ": " : "", reset);
  }
  if (result.cutShort) {
    std::fprintf(stderr,
                 "%s: the search met a ROM code whose CRC does not fit: there may be devices "
                 "it did not find\n",
                 ComPortName(number).c_str());
  }
}

bool IsAll(const RomCode& code, std::uint8_t value) {
  return std::ranges::all_of(code, [value](std::uint8_t byte) { return byte == value; });
}

}  // namespace

std::string RomCodeWords(const RomCode& code) {
  std::string words;
  for (const std::uint8_t byte : code) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
    // The blank goes before each byte but the first: 0x08, 0x12 becomes "08 12".
    words += (words.empty() ? "" : " ") + std::string(text);
  }
  return words;
}

int ListDevices(bool suggestActiveAdapter) {
  bool anyUsable = false;
  for (const std::uint8_t number : PortsToSearch()) {
    if (SelectPort(number) == 0) {
      std::fprintf(stderr, "%s: %s\n", ComPortName(number).c_str(), ResetWords(NoComPort));
      continue;
    }
    anyUsable = true;
    // Taken before the search, so that the report covers this port's exchanges alone.
    const ExchangeTally before = ExchangesSoFar();
    PrintSearchResult(number, SearchRom());
    ReportBytesWithoutEcho(before, suggestActiveAdapter);
  }
  // One selectable port is enough for success, even if its bus is empty or other ports failed.
  return anyUsable ? kExitListed : kExitNoPort;
}

bool WarnIfRomCrcDoesNotFit() {
  const RomCode& code = linkState.romCode;
  // All FF is what an undriven bus reads as, so it means no answer rather than a garbled code.
  if (RomCrcFits(code) || IsAll(code, 0xFF) || IsAll(code, 0x00)) {
    return false;
  }
  std::fprintf(stderr,
               "%s: the ROM code's CRC does not fit: more than one device on the bus? --list "
               "shows them\n",
               ComPortName(linkState.portNumber).c_str());
  return true;
}

std::string ChosenDeviceMissingText() {
  return "no device " + RomCodeWords(ChosenDevice().value_or(RomCode{})) + " on the bus";
}

void LookForChosenDeviceAfterReset(ResetResult reset) {
  // The order matters: the look-up runs only with a device chosen, but also after NoComPort, which
  // silences just the message.
  if (ChosenDevice() && !LookForChosenDevice() && reset != NoComPort) {
    std::fprintf(stderr, "%s: %s\n", ComPortName(linkState.portNumber).c_str(),
                 ChosenDeviceMissingText().c_str());
  }
}
