// The bus master for a UART on the PC's own bus, where an echo is there
// microseconds after its frame: the register sequences through the four
// operations of platform.h, every slot byte written only after the echo of
// the one before has been read, each byte of a block with a limit of its own.
#pragma once

#include "link/bus_master.h"

class RegisterMaster final : public BusMaster {
 public:
  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  ResetAnswer Reset(UsableComPort port, std::uint32_t limitTicks) override;
  std::size_t Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                       std::uint32_t byteLimitTicks) override;
  std::size_t ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                            std::uint32_t limitTicks) override;
};
