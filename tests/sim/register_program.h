// Drives a simulated UART the way a DOS program would: through register writes
// and LSR polls bounded by the BIOS tick count, and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/machine.h"

namespace sim::testing {

struct Echo {
  std::uint8_t data;
  std::uint8_t status;  // the LSR value that showed DR
};

inline constexpr std::uint8_t kRbr = 0;
inline constexpr std::uint8_t kDll = 0;
inline constexpr std::uint8_t kDlm = 1;
inline constexpr std::uint8_t kIer = 1;
inline constexpr std::uint8_t kLcr = 3;
inline constexpr std::uint8_t kMcr = 4;
inline constexpr std::uint8_t kLsr = 5;
inline constexpr std::uint8_t kDlab = 0x80;
inline constexpr std::uint8_t k8N1 = 0x03;
inline constexpr std::uint8_t kDtrRts = 0x03;
inline constexpr std::uint32_t kEchoTicks = 3;

class RegisterProgram {
 public:
  RegisterProgram(Machine& machine, std::uint16_t base) : machine_(machine), base_(base) {}

  void Write(std::uint8_t offset, std::uint8_t value) {
    machine_.WriteUartRegister(base_, offset, value);
  }
  std::uint8_t Read(std::uint8_t offset) { return machine_.ReadUartRegister(base_, offset); }

  // 8N1, no interrupts, the given modem control, at the given divisor.
  void SetUp(std::uint16_t divisor, std::uint8_t mcr = kDtrRts) {
    SetDivisor(divisor);
    Write(kIer, 0x00);
    Write(kMcr, mcr);
  }

  void SetDivisor(std::uint16_t divisor) {
    Write(kLcr, kDlab | k8N1);
    Write(kDll, static_cast<std::uint8_t>(divisor & 0xFF));
    Write(kDlm, static_cast<std::uint8_t>(divisor >> 8));
    Write(kLcr, k8N1);
  }

  void WaitForTransmitterEmpty() {
    while ((Read(kLsr) & 0x60) != 0x60) {
    }
  }

  void Drain() {
    while ((Read(kLsr) & 0x01) != 0) {
      Read(kRbr);
    }
  }

  // The next received byte, or nothing once the tick count has moved on by
  // kEchoTicks since start.
  std::optional<Echo> Receive(std::uint32_t start) {
    for (;;) {
      const std::uint8_t status = Read(kLsr);
      if ((status & 0x01) != 0) {
        return Echo{Read(kRbr), status};
      }
      if (TicksSince(start) >= kEchoTicks) {
        return std::nullopt;
      }
    }
  }

  // Sends one byte at the divisor in force and collects what comes back.
  std::optional<Echo> Send(std::uint8_t byte) {
    WaitForTransmitterEmpty();
    Drain();
    const std::uint32_t start = machine_.ReadTickCount();
    Write(0, byte);
    return Receive(start);
  }

  // The reset byte at divisor 11; every byte that comes back within the limit.
  std::vector<Echo> Reset() {
    SetDivisor(11);
    WaitForTransmitterEmpty();
    Drain();
    const std::uint32_t start = machine_.ReadTickCount();
    Write(0, 0xF0);
    std::vector<Echo> echoes;
    while (auto echo = Receive(start)) {
      echoes.push_back(*echo);
    }
    SetDivisor(1);
    return echoes;
  }

  // One byte as eight slot bytes at divisor 1, rebuilt from bit 0 of each echo;
  // 0xFF when an echo does not come.
  std::uint8_t Touch(std::uint8_t value) {
    std::uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const auto echo = Send(((value >> bit) & 1) != 0 ? 0xFF : 0x00);
      if (!echo) {
        return 0xFF;
      }
      result = static_cast<std::uint8_t>((result >> 1) | ((echo->data & 1) != 0 ? 0x80 : 0));
    }
    return result;
  }

  std::vector<std::uint8_t> TouchAll(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> answers;
    for (std::uint8_t byte : bytes) {
      answers.push_back(Touch(byte));
    }
    return answers;
  }

  std::vector<std::uint8_t> ReadBytes(std::size_t count) {
    return TouchAll(std::vector<std::uint8_t>(count, 0xFF));
  }

 private:
  std::uint32_t TicksSince(std::uint32_t start) const {
    const std::uint32_t now = machine_.ReadTickCount();
    return now >= start ? now - start : now + (kTicksPerDay - start);
  }

  Machine& machine_;
  std::uint16_t base_;
};

}  // namespace sim::testing
