// The link written once over a bus master: the port check on every call, the
// classification of a reset's answer, the limits of each wait, and the count
// of bytes that got no echo.
#include <algorithm>
#include <optional>

#include "link/bus_master.h"
#include "link/echo.h"
#include "link/link.h"

namespace {

BusMaster* busMaster = nullptr;
ExchangeTally exchanges{};

bool IsComPortNumber(std::uint8_t number) {
  return number >= 1 && number <= 4;
}

// The selected port, when it is usable.
std::optional<UsableComPort> UsablePort() {
  const std::uint8_t number = linkState.portNumber;
  if (busMaster == nullptr || !IsComPortNumber(number)) {
    return std::nullopt;
  }
  const std::uint16_t base = busMaster->Base(number);
  if (base == 0) {
    return std::nullopt;
  }
  return UsableComPort{number, base};
}

bool FoundDevice(ResetResult reset) {
  return reset == Presence || reset == AlarmThenPresence;
}

// A code the search may list: its CRC fits, and it is not all 0, which is
// what a bus held low shows in every slot (and whose CRC fits).
bool IsDeviceCode(const RomCode& code) {
  return RomCrcFits(code) && std::ranges::any_of(code, [](std::uint8_t byte) { return byte != 0; });
}

}  // namespace

void UseBusMaster(BusMaster& master) {
  busMaster = &master;
}

std::uint16_t SelectPort(std::uint8_t number) {
  linkState.portNumber = number;
  if (busMaster == nullptr || !IsComPortNumber(number)) {
    return 0;
  }
  return busMaster->Open(number);
}

ResetResult TouchReset() {
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return NoComPort;
  }
  return ClassifyResetAnswer(busMaster->Reset(*port, kResetEchoTicks));
}

void TouchBlock(std::span<std::uint8_t> bytes) {
  std::size_t answered = 0;
  if (const std::optional<UsableComPort> port = UsablePort()) {
    answered = busMaster->Exchange(*port, bytes, kTransferEchoTicks);
  } else {
    std::ranges::fill(bytes, kNoEcho);
  }
  exchanges.bytes += bytes.size();
  exchanges.unanswered += bytes.size() - answered;
}

std::uint8_t TouchTransfer(std::uint8_t value) {
  std::uint8_t byte = value;
  TouchBlock(std::span(&byte, 1));
  return byte;
}

ExchangeTally ExchangesSoFar() {
  return exchanges;
}

ExchangeTally ExchangesSince(const ExchangeTally& before) {
  return {exchanges.bytes - before.bytes, exchanges.unanswered - before.unanswered};
}

RomSearchResult SearchRom() {
  RomSearchResult result;
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return result;
  }
  std::optional<RomCode> choices = RomCode{};
  for (bool first = true; choices; first = false) {
    const SearchPass pass = busMaster->Search(*port, *choices);
    if (first) {
      result.reset = pass.reset;
    }
    if (!FoundDevice(pass.reset) || !IsDeviceCode(pass.code) ||
        std::ranges::find(result.codes, pass.code) != result.codes.end()) {
      result.cutShort = !first || FoundDevice(pass.reset);
      break;
    }
    result.codes.push_back(pass.code);
    choices = NextSearchChoices(pass);
  }
  return result;
}

bool DeviceAnswers(const RomCode& code) {
  const std::optional<UsableComPort> port = UsablePort();
  if (!port) {
    return false;
  }
  const SearchPass pass = busMaster->Search(*port, code);
  return FoundDevice(pass.reset) && pass.code == code;
}
