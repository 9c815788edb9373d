// The bytes on their way to a scripted UART's receiver. Each shows DR once its
// delay has run down, and its FE, BI or OE flags only in the first LSR read
// that shows DR, since an 8250's LSR read clears them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "link/uart_registers.h"

struct Echo {
  std::uint8_t data;
  std::uint8_t flags = 0;  // FE, BI or OE
  int delayPolls = 0;      // LSR reads before DR shows
};

struct EchoQueue {
  std::deque<Echo> echoes;

  // The DR and error bits of one LSR read; each read lets the front's delay run down.
  std::uint8_t PollStatus() {
    if (echoes.empty()) {
      return 0;
    }
    Echo& front = echoes.front();
    if (front.delayPolls > 0) {
      --front.delayPolls;
      return 0;
    }
    const auto status = static_cast<std::uint8_t>(uart::kLsrDr | front.flags);
    front.flags = 0;
    return status;
  }

  // The front byte once it shows DR, taken as an RBR read takes it.
  std::optional<std::uint8_t> Take() {
    if (echoes.empty() || echoes.front().delayPolls > 0) {
      return std::nullopt;
    }
    const std::uint8_t data = echoes.front().data;
    echoes.pop_front();
    return data;
  }
};
