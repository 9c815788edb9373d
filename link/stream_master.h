// The bus master for a serial port behind an operating system's driver (a
// built-in UART through the kernel, a USB-serial converter). Every exchange
// through a driver is a round trip, and a converter hands echoes back only
// when its latency timer expires, so the master sends a block's slot bytes
// in one write and reads all their echoes in one read: a transaction costs
// two round trips, its reset and its block, whatever its length.
//
// The link's limits are tick counts; here each reset or block has one
// deadline on the port's clock: its tick limit, plus the longest a converter
// may hold an echo, plus the block's own time on the wire. So a healthy
// exchange never times out at any latency timer, and a port that stops
// answering costs one limit per reset or block.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "link/bus_master.h"
#include "link/owed_answers.h"
#include "link/serial_port.h"

class StreamMaster final : public BusMaster {
 public:
  explicit StreamMaster(SerialPorts& ports) : ports_(ports) {}

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  ResetAnswer Reset(UsableComPort port, std::uint32_t limitTicks) override;
  std::size_t Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                       std::uint32_t byteLimitTicks) override;
  std::size_t ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                            std::uint32_t limitTicks) override;

 private:
  struct PortState {
    OwedAnswers owed;
    std::uint32_t bitRate = 0;  // as last set
    // Nothing has come back since an exchange last gave up.
    bool silent = false;
  };

  // Settles what the port owes within this exchange's limit: false when
  // something is still owed or no time is left to send.
  bool Settle(std::uint8_t number, SerialTime start, std::uint32_t limitTicks,
              SerialClock::duration wire, SerialTime& deadline);
  void SetRate(std::uint8_t number, std::uint32_t bitRate);
  // Sends slot bytes in one write and reads their echoes in one read, within
  // one limit; false when they did not all come in time as echoes of theirs.
  bool SendSlots(std::uint8_t number, std::span<const std::uint8_t> slots,
                 std::span<ReceivedByte> echoes, std::uint32_t limitTicks);
  // Reads the answers to what was just sent, until deadline; those that do
  // not come are owed, written off as late as they could still come.
  std::size_t Receive(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline,
                      SerialTime writeOff, bool resetEcho = false);

  PortState& State(std::uint8_t number) { return states_[number - 1U]; }

  SerialPorts& ports_;
  std::array<PortState, 4> states_{};
};
