// The transactions of page writes as the device code sends them, each named
// by a letter: W Write Scratchpad with the page's address and its 32 values,
// R Read Scratchpad of TA1, TA2, E/S and the 32 bytes, C Copy Scratchpad with
// the E/S of a whole page, V Read Scratchpad of TA1, TA2 and E/S, to see
// whether the copy was accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes PageCycleTransaction(char kind, std::uint8_t page, const Bytes& values) {
  constexpr std::size_t kPageReadBack = 3 + 32;
  constexpr std::size_t kCopyLook = 3;
  switch (kind) {
    case 'W': {
      Bytes bytes{0xCC, 0x0F, page, 0x00};
      bytes.insert(bytes.end(), values.begin(), values.end());
      return bytes;
    }
    case 'C':
      return {0xCC, 0x55, page, 0x00, 0x1F};
    default: {
      Bytes bytes{0xCC, 0xAA};
      bytes.insert(bytes.end(), kind == 'R' ? kPageReadBack : kCopyLook, 0xFF);
      return bytes;
    }
  }
}

inline std::vector<Bytes> PageCycleTransactions(const std::string& kinds, std::uint8_t page,
                                                const Bytes& values) {
  std::vector<Bytes> transactions;
  for (const char kind : kinds) {
    transactions.push_back(PageCycleTransaction(kind, page, values));
  }
  return transactions;
}
