#include "link/rom_search.h"

#include <vector>

#include "link/bus_master.h"

namespace {

constexpr std::uint8_t kCrcPolynomial = 0x8C;  // x^8 + x^5 + x^4 + 1, reflected
constexpr std::uint8_t kReadSlot = 1;
constexpr std::size_t kCommandSlots = 8;

void AppendReads(std::vector<std::uint8_t>& slots) {
  slots.push_back(kReadSlot);
  slots.push_back(kReadSlot);
}

}  // namespace

std::uint8_t RomCrc(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool mix = ((crc ^ byte) & 1U) != 0;
      crc = static_cast<std::uint8_t>(crc >> 1);
      if (mix) {
        crc ^= kCrcPolynomial;
      }
      byte = static_cast<std::uint8_t>(byte >> 1);
    }
  }
  return crc;
}

bool RomCrcFits(const RomCode& code) {
  return RomCrc(std::span(code).first<7>()) == code[7];
}

std::optional<RomCode> NextSearchChoices(const SearchPass& pass) {
  for (std::size_t fork = kRomBits; fork-- > 0;) {
    if (RomBit(pass.forks, fork) && !RomBit(pass.code, fork)) {
      RomCode next = pass.code;
      SetRomBit(next, fork, true);
      for (std::size_t above = fork + 1; above < kRomBits; ++above) {
        SetRomBit(next, above, false);
      }
      return next;
    }
  }
  return std::nullopt;
}

SearchPass BusMaster::Search(UsableComPort port, const RomCode& choices) {
  SearchPass pass;
  pass.resetAnswer = Reset(port, kResetEchoTicks);
  pass.reset = ClassifyResetAnswer(pass.resetAnswer);
  // The command's slots and the first bit's two reads, in one exchange. They
  // go whatever the reset found, as a transaction's bytes do, so that a port
  // on which nothing echoes shows in the tally; the pass goes on only where
  // a device answered the reset.
  std::vector<std::uint8_t> slots;
  for (std::size_t bit = 0; bit < kCommandSlots; ++bit) {
    slots.push_back(static_cast<std::uint8_t>((command::kSearchRom >> bit) & 1U));
  }
  AppendReads(slots);
  const auto exchange = [&] {
    pass.bytes += slots.size();
    pass.answered += ExchangeSlots(port, slots, kTransferEchoTicks);
  };
  exchange();
  if (!ShowsPresence(pass.reset)) {
    return pass;
  }
  for (std::size_t bit = 0; bit < kRomBits; ++bit) {
    const bool read = slots[slots.size() - 2] != 0;
    const bool complement = slots.back() != 0;
    const bool direction = SearchDirection(read, complement, RomBit(choices, bit));
    SetRomBit(pass.code, bit, direction);
    SetRomBit(pass.forks, bit, read == complement);
    slots.assign(1, direction ? 1 : 0);
    if (bit + 1 < kRomBits) {
      AppendReads(slots);
    }
    // With the last bit, the last direction alone, which leaves the device
    // found selected.
    exchange();
  }
  return pass;
}
