// The simulated PC: virtual time, the BIOS data area (COM port table and timer
// tick count) and the serial ports, each a UART with a passive adapter and a
// bus of its own. Everything is deterministic: time moves only by the register
// accesses the program makes (1 µs each, an ISA I/O cycle) and by AdvanceTime.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/bus.h"
#include "sim/time.h"
#include "sim/uart.h"

namespace sim {

inline constexpr Nanoseconds kRegisterAccessTime = kMicrosecond;
// Kept apart from the program's own on purpose: the model is an independent
// witness, so a wrong tick constant in the program must not be shared with it.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

class Port {
 public:
  Port(const Clock& clock, std::uint16_t base) : base_(base), bus_(clock), uart_(bus_) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  std::uint16_t base() const { return base_; }
  Bus& bus() { return bus_; }
  Uart& uart() { return uart_; }

 private:
  std::uint16_t base_;
  Bus bus_;
  Uart uart_;
};

class Machine {
 public:
  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // A UART at base with an adapter and an idle bus of its own, listed in the
  // BIOS table as COM number (1 to 4). Throws std::invalid_argument for another
  // number or a base where a port already is.
  Port& AddComPort(std::uint8_t number, std::uint16_t base);
  // The BIOS word only; 0 hides the port from the program, the UART stays.
  void SetComPortBase(std::uint8_t number, std::uint16_t base);
  // The tick count at virtual time 0.
  void SetStartTick(std::uint32_t tick) {
    startTick_ = tick % kTicksPerDay;
    nextTickAt_ = 0;
  }

  // The four platform operations. An address with no UART behind it ignores
  // writes and reads as 0xFF, as an open ISA bus does.
  void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value);
  std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset);
  std::uint16_t ReadComPortBase(std::uint8_t number) const;
  std::uint32_t ReadTickCount() const;

  Nanoseconds Now() const { return clock_.now; }
  // Lets time pass without any register access, bringing every bus up to date.
  void AdvanceTime(Nanoseconds duration);

  // The port added for COM number; throws std::out_of_range when there is none.
  Port& ComPort(std::uint8_t number);

 private:
  struct ComEntry {
    std::uint8_t number;
    Port* port;
  };

  // A program that waits for an echo reads LSR over and over while nothing
  // happens on the line. Between two events LSR cannot change but by another
  // access to the same UART, so such a read is answered from here.
  struct LinePoll {
    std::uint16_t address = 0;  // the LSR polled last
    std::uint8_t value = 0;     // what the next read of it gives
    // Of the bus of that port; nullptr when the value is not current.
    const Bus::Schedule* schedule = nullptr;
    std::uint64_t eventsRun = 0;  // when the value was taken
  };

  // The port whose eight registers include address, or nullptr; offset is set
  // to the register's offset within it.
  Port* Decode(std::uint16_t address, std::uint8_t& offset);
  static std::size_t TableIndex(std::uint8_t number);
  void TakeTick() const;

  Clock clock_;
  std::uint32_t startTick_ = 0;
  std::array<std::uint16_t, 4> biosTable_{};
  std::vector<std::unique_ptr<Port>> ports_;
  std::vector<ComEntry> comPorts_;
  Port* lastDecoded_ = nullptr;
  LinePoll poll_;
  // The tick count read last and the time at which it next goes up.
  mutable std::uint32_t tick_ = 0;
  mutable Nanoseconds nextTickAt_ = 0;
};

// COM1 at 0x3F8 with an adapter on an idle bus; COM2 at 0x2F8 with one memory
// device (ROM code 08 12 34 56 78 9A BC F1, memory byte a holding a); no COM3
// or COM4.
std::unique_ptr<Machine> MakeStandardPc();

inline constexpr RomCode kStandardRomCode{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1};

}  // namespace sim
