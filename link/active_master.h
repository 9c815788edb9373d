// The bus master for an active adapter: a line-driver chip between a serial
// port and the bus makes the reset and the time slots itself, and the host
// speaks its byte protocol at 9600 bit/s. A transaction is its reset
// command, data mode, its bytes and command mode again, in one write, with
// one reply a byte in one read; transactions that were queued together share
// that write and that read.
//
// Selecting a port wakes the chip (DTR and RTS, a break, the timing byte),
// sets it up for long lines (flexible speed, slower slew, later sampling)
// and checks that a chip answers at all: a reply with a 1 bit that its
// command lacked is no echo. A port that fails the check is said once and
// then reads as a port on which nothing answers, until it is selected again.
//
// Its limits are those of the stream ports (stream_ports.h), for all that a
// write holds: 2 ticks a reset and 3 a block, and its serial and bus time.
#pragma once

#include <array>
#include <cstdint>

#include "link/bus_master.h"
#include "link/line_facts.h"
#include "link/rom_search.h"
#include "link/serial_port.h"
#include "link/stream_ports.h"

class ActiveMaster final : public BusMaster {
 public:
  explicit ActiveMaster(SerialPorts& ports) : ports_(ports) {}

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  ResetAnswer Reset(UsableComPort port, std::uint32_t limitTicks) override;
  std::size_t Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                       std::uint32_t byteLimitTicks) override;
  void Transact(UsableComPort port, std::span<Transaction> transactions,
                std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) override;
  std::size_t ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                            std::uint32_t limitTicks) override;
  // A whole pass in one write, through the chip's search accelerator.
  SearchPass Search(UsableComPort port, const RomCode& choices) override;
  bool CarriesSeveral() const override { return true; }

 private:
  class Write;

  bool Select(std::uint8_t number);
  // Sends write and reads its replies; how many came in time.
  std::size_t Run(std::uint8_t number, Write& write);
  // transactions in one write, each with its reset (withReset) or as a bare
  // block.
  void Carry(std::uint8_t number, std::span<Transaction> transactions, bool withReset,
             std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks);
  // A transaction's replies, empty where not all of them came: a
  // transaction is all there, or it reads 0xFF in every byte.
  static void TakeReplies(std::span<const ReceivedByte> replies, bool withReset,
                          Transaction& transaction);

  StreamPorts ports_;
  // The port's check found no chip: nothing is sent until it is selected again.
  std::array<bool, line::kComPorts> noChip_{};
};
