// A ROM search as a host runs it through an active adapter's search
// accelerator, written from the protocol: per pass a reset, Search ROM, and
// 16 bytes of four ROM bits each, all in one write. A host is anything with
//   std::vector<std::uint8_t> Transact(const std::vector<std::uint8_t>& bytes,
//                                      std::size_t replies);
// which writes the bytes to the chip (past its timing byte) and returns the
// replies that came, at most that many.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::testing {

using AcceleratedCode = std::array<std::uint8_t, 8>;

class AcceleratedSearch {
 public:
  // The next code found; nothing once every code is found or nothing answers.
  template <typename Host>
  std::optional<AcceleratedCode> Next(Host& host) {
    if (done_) {
      return std::nullopt;
    }
    std::vector<std::uint8_t> sent{kReset, kDataMode, kSearchRom, kCommandMode, kOn, kDataMode};
    for (int byte = 0; byte < kBytes; ++byte) {
      std::uint8_t choices = 0;
      for (int bit = 0; bit < 4; ++bit) {
        if (Choice(4 * byte + bit)) {
          choices = static_cast<std::uint8_t>(choices | (1u << (2 * bit + 1)));
        }
      }
      sent.push_back(choices);
    }
    sent.insert(sent.end(), {kCommandMode, kOff});
    const std::vector<std::uint8_t> replies = host.Transact(sent, kReplies);
    done_ = true;
    if (replies.size() != kReplies || (replies[0] & 0x03) != 0x01) {
      return std::nullopt;  // no presence, or no answer
    }
    return Decode(replies);
  }

 private:
  static constexpr std::uint8_t kReset = 0xC1;
  static constexpr std::uint8_t kDataMode = 0xE1;
  static constexpr std::uint8_t kCommandMode = 0xE3;
  static constexpr std::uint8_t kSearchRom = 0xF0;
  static constexpr std::uint8_t kOn = 0xB1;
  static constexpr std::uint8_t kOff = 0xA1;
  static constexpr int kBytes = 16;
  static constexpr std::size_t kReplies = 2 + kBytes;  // the reset's, Search ROM's echo, the bytes'

  // Below the last discrepancy where 0 was taken the previous way, 1 there, 0 above.
  bool Choice(int bit) const {
    if (bit == lastDiscrepancy_) {
      return true;
    }
    return bit < lastDiscrepancy_ && Bit(previous_, bit);
  }

  static bool Bit(const AcceleratedCode& code, int bit) {
    return ((code[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
  }

  // Each reply byte: the direction taken in the odd bit of each pair, a
  // discrepancy (or nobody answering) in the even one.
  std::optional<AcceleratedCode> Decode(const std::vector<std::uint8_t>& replies) {
    AcceleratedCode code{};
    int lastZero = -1;
    bool direction = false;
    bool discrepancy = false;
    for (int bit = 0; bit < 64; ++bit) {
      const std::uint8_t reply = replies[2 + static_cast<std::size_t>(bit / 4)];
      discrepancy = ((reply >> (2 * (bit % 4))) & 1) != 0;
      direction = ((reply >> (2 * (bit % 4) + 1)) & 1) != 0;
      if (direction) {
        code[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
      } else if (discrepancy) {
        lastZero = bit;
      }
    }
    if (discrepancy && direction) {
      return std::nullopt;  // nobody answered the last bit
    }
    previous_ = code;
    lastDiscrepancy_ = lastZero;
    done_ = lastZero < 0;
    return code;
  }

  AcceleratedCode previous_{};
  int lastDiscrepancy_ = -1;
  bool done_ = false;
};

// Every code on the bus, in the order the passes find them.
template <typename Host>
std::vector<AcceleratedCode> AcceleratedSearchBus(Host& host) {
  AcceleratedSearch search;
  std::vector<AcceleratedCode> found;
  while (const auto code = search.Next(host)) {
    found.push_back(*code);
  }
  return found;
}

}  // namespace sim::testing
