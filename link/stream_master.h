// The bus master for a serial port behind an operating system's driver (a
// built-in UART through the kernel, a USB-serial converter). Every exchange
// through a driver is a round trip, and a converter hands echoes back only
// when its latency timer expires, so the master sends a block's slot bytes
// in one write and reads all their echoes in one read: a transaction costs
// two round trips, its reset and its block, whatever its length.
// Its limits are those of the stream ports (stream_ports.h).
#pragma once

#include <cstdint>

#include "link/bus_master.h"
#include "link/serial_port.h"
#include "link/stream_ports.h"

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
  // Sends slot bytes in one write and reads their echoes in one read, within
  // one limit; false when they did not all come in time as echoes of theirs.
  bool SendSlots(std::uint8_t number, std::span<const std::uint8_t> slots,
                 std::span<ReceivedByte> echoes, std::uint32_t limitTicks);

  StreamPorts ports_;
};
