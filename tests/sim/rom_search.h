// The ROM search as 1-Wire host software runs it, written from the protocol,
// for the tests to drive the simulated devices with. A host is anything with
//   bool Reset();          // a reset pulse; whether a presence pulse answered
//   bool Slot(bool bit);   // one time slot writing bit (1 also reads); the bit read
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::testing {

using SearchCode = std::array<std::uint8_t, 8>;

inline constexpr std::uint8_t kSearchRom = 0xF0;
inline constexpr std::uint8_t kAlarmSearch = 0xEC;

// Each pass walks the 64 ROM bits, least significant first: two read slots
// (the bit of every device still in the search, then its complement, wired
// together on the line) and a write slot with the direction taken. 0 1 or
// 1 0: every device left agrees. 0 0, a discrepancy: the pass takes the
// branch the previous pass took up to the last discrepancy that took 0, the
// 1 branch there, and 0 beyond. 1 1: no device is left.
class RomSearch {
 public:
  // One pass. The code found, which selects its device for a memory command;
  // nothing when no device answers or every code has been found.
  template <typename Host>
  std::optional<SearchCode> Next(Host& host, std::uint8_t command = kSearchRom) {
    if (done_ || !host.Reset()) {
      done_ = true;
      return std::nullopt;
    }
    for (int bit = 0; bit < 8; ++bit) {
      host.Slot(((command >> bit) & 1) != 0);
    }
    SearchCode code{};
    int lastZero = -1;
    for (int bit = 0; bit < 64; ++bit) {
      const bool id = host.Slot(true);
      const bool complement = host.Slot(true);
      if (id && complement) {
        done_ = true;
        return std::nullopt;
      }
      bool direction = id;
      if (id == complement) {
        ++discrepancies_;
        direction = bit < lastDiscrepancy_ ? Bit(previous_, bit) : bit == lastDiscrepancy_;
        if (!direction) {
          lastZero = bit;
        }
      }
      if (direction) {
        code[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
      }
      host.Slot(direction);
    }
    lastDiscrepancy_ = lastZero;
    done_ = lastZero < 0;
    previous_ = code;
    return code;
  }

  // Discrepancies seen over all passes so far.
  int Discrepancies() const { return discrepancies_; }

 private:
  static bool Bit(const SearchCode& code, int bit) {
    return ((code[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
  }

  SearchCode previous_{};
  int lastDiscrepancy_ = -1;
  bool done_ = false;
  int discrepancies_ = 0;
};

// Every code on the bus, in the order the passes find them.
template <typename Host>
std::vector<SearchCode> SearchBus(Host& host, std::uint8_t command = kSearchRom) {
  RomSearch search;
  std::vector<SearchCode> found;
  while (const auto code = search.Next(host, command)) {
    found.push_back(*code);
  }
  return found;
}

}  // namespace sim::testing
