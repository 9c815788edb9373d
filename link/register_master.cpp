#include "link/register_master.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "link/platform.h"
#include "link/tick_count.h"
#include "link/uart_registers.h"

namespace {

struct RegisterWrite {
  std::uint8_t offset;
  std::uint8_t value;
};

constexpr std::uint8_t kLcrDivisorAccess = uart::kLcrDlab | uart::kLcrWordLength8;
constexpr std::uint8_t kMcrAdapterPower = uart::kMcrDtr | uart::kMcrRts;
constexpr std::uint8_t kNoInterrupts = 0x00;

// 115 200 bit/s, 8N1, no interrupts, DTR and RTS on to power the adapter.
constexpr RegisterWrite kLineSetup[] = {
    {uart::kLcr, kLcrDivisorAccess},
    {uart::kDll, uart::kDivisorSlotRate},
    {uart::kDlm, 0x00},
    {uart::kLcr, uart::kLcrWordLength8},
    {uart::kIer, kNoInterrupts},
    {uart::kMcr, kMcrAdapterPower},
};

// Divisor 11: 10 473 bit/s, so that 0xF0 makes the reset pulse and its presence window.
constexpr RegisterWrite kResetRate[] = {
    {uart::kLcr, kLcrDivisorAccess},
    {uart::kDlm, 0x00},
    {uart::kDll, uart::kDivisorResetRate},
    {uart::kLcr, uart::kLcrWordLength8},
};

// Divisor 1 again; DLM is already 0.
constexpr RegisterWrite kSlotRate[] = {
    {uart::kLcr, kLcrDivisorAccess},
    {uart::kDll, uart::kDivisorSlotRate},
    {uart::kLcr, uart::kLcrWordLength8},
};

void WriteSequence(std::uint16_t base, std::span<const RegisterWrite> sequence) {
  for (const RegisterWrite& write : sequence) {
    WriteUartRegister(base, write.offset, write.value);
  }
}

std::uint32_t TicksSince(std::uint32_t start) {
  return TicksBetween(start, ReadTickCount());
}

std::uint8_t ReadLineStatus(std::uint16_t base) {
  return ReadUartRegister(base, uart::kLsr);
}

void WaitForTransmitterEmpty(std::uint16_t base) {
  constexpr std::uint8_t kEmpty = uart::kLsrThre | uart::kLsrTemt;
  while ((ReadLineStatus(base) & kEmpty) != kEmpty) {
  }
}

// Bytes already waiting are not an echo of what is sent next. A receiver that
// is still not empty once limit ticks have passed since start is no receiver
// (an address with no UART behind it reads 0xFF, DR included): false, and the
// call ends as when its echo does not come in time.
bool DrainReceiver(std::uint16_t base, std::uint32_t start, std::uint32_t limit) {
  while ((ReadLineStatus(base) & uart::kLsrDr) != 0) {
    if (TicksSince(start) >= limit) {
      return false;
    }
    ReadUartRegister(base, uart::kRbr);
  }
  return true;
}

// Polls LSR, then the clock; gives the LSR value that showed DR, or nothing
// once the limit has passed. FE and BI are only visible in that very value.
std::optional<std::uint8_t> WaitForResetEcho(std::uint16_t base, std::uint32_t start,
                                             std::uint32_t limit) {
  for (;;) {
    const std::uint8_t status = ReadLineStatus(base);
    if ((status & uart::kLsrDr) != 0) {
      return status;
    }
    if (TicksSince(start) >= limit) {
      return std::nullopt;
    }
  }
}

// Polls the clock, then LSR; false once the limit has passed.
bool WaitForSlotEcho(std::uint16_t base, std::uint32_t start, std::uint32_t limit) {
  for (;;) {
    if (TicksSince(start) >= limit) {
      return false;
    }
    if ((ReadLineStatus(base) & uart::kLsrDr) != 0) {
      return true;
    }
  }
}

// The echo of the reset byte with the framing error and break of the very LSR
// read that showed it, or nothing once the limit has passed.
std::optional<ReceivedByte> ReceiveResetEcho(std::uint16_t base, std::uint32_t start,
                                             std::uint32_t limit) {
  const std::optional<std::uint8_t> status = WaitForResetEcho(base, start, limit);
  if (!status) {
    return std::nullopt;
  }
  const std::uint8_t echo = ReadUartRegister(base, uart::kRbr);
  return ReceivedByte{echo, (*status & (uart::kLsrFe | uart::kLsrBi)) != 0};
}

// Whether the presence pulse after an alarm came in time, as a second byte.
bool ReceivePresenceByte(std::uint16_t base, std::uint32_t start, std::uint32_t limit) {
  WaitForTransmitterEmpty(base);
  if (!WaitForResetEcho(base, start, limit)) {
    return false;
  }
  ReadUartRegister(base, uart::kRbr);
  return true;
}

// Slot bytes, each written once the echo of the one before has been read,
// all within one limit; how many echoes came before it passed.
std::size_t SendSlots(std::uint16_t base, std::span<const std::uint8_t> slots,
                      std::span<std::uint8_t> echoes, std::uint32_t limit) {
  const std::uint32_t start = ReadTickCount();
  WaitForTransmitterEmpty(base);
  if (!DrainReceiver(base, start, limit)) {
    return 0;
  }
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    WriteUartRegister(base, uart::kThr, slots[slot]);
    if (!WaitForSlotEcho(base, start, limit)) {
      return slot;
    }
    echoes[slot] = ReadUartRegister(base, uart::kRbr);
  }
  return slots.size();
}

// One byte as eight slots; the byte the bus showed, or nothing once the limit
// has passed.
std::optional<std::uint8_t> TransferByte(std::uint16_t base, std::uint8_t value,
                                         std::uint32_t limit) {
  SlotBytes echoes{};
  if (SendSlots(base, SlotBytesFor(value), echoes, limit) < kSlotsPerByte) {
    return std::nullopt;
  }
  return ByteFromSlotEchoes(echoes);
}

}  // namespace

std::uint16_t RegisterMaster::Open(std::uint8_t number) {
  const std::uint16_t base = ReadComPortBase(number);
  if (base != 0) {
    WriteSequence(base, kLineSetup);
  }
  return base;
}

std::uint16_t RegisterMaster::Base(std::uint8_t number) const {
  return ReadComPortBase(number);
}

ResetAnswer RegisterMaster::Reset(UsableComPort port, std::uint32_t limitTicks) {
  const std::uint16_t base = port.base;
  WriteSequence(base, kLineSetup);
  const std::uint32_t start = ReadTickCount();
  WaitForTransmitterEmpty(base);
  ResetAnswer answer;
  // The line setup has left the slot rate in force.
  if (!DrainReceiver(base, start, limitTicks)) {
    return answer;
  }
  WriteSequence(base, kResetRate);
  WriteUartRegister(base, uart::kThr, kResetByte);
  answer.echo = ReceiveResetEcho(base, start, limitTicks);
  if (answer.echo && ShowsAlarm(*answer.echo)) {
    answer.presenceByte = ReceivePresenceByte(base, start, limitTicks);
  }
  // Also after a short circuit, so that the transfers that follow run at the slot rate.
  WriteSequence(base, kSlotRate);
  return answer;
}

std::size_t RegisterMaster::Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                                     std::uint32_t byteLimitTicks) {
  std::size_t answered = 0;
  for (std::uint8_t& byte : bytes) {
    const std::optional<std::uint8_t> shown = TransferByte(port.base, byte, byteLimitTicks);
    byte = shown.value_or(kNoEcho);
    answered += shown ? 1U : 0U;
  }
  return answered;
}

std::size_t RegisterMaster::ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                                          std::uint32_t limitTicks) {
  const std::vector<std::uint8_t> slotBytes = SlotBytesForSlots(slots);
  // Echoes that do not come read as the bus left alone: 1.
  std::vector<std::uint8_t> echoes(slots.size(), kNoEcho);
  const std::size_t answered = SendSlots(port.base, slotBytes, echoes, limitTicks);
  std::ranges::transform(echoes, slots.begin(), SlotBitFromEcho);
  return answered;
}
