// The link on the register-level seam: every slot byte is written only after
// the echo of the one before has been read.
#include <optional>
#include <span>

#include "link/echo.h"
#include "link/link.h"
#include "link/platform.h"
#include "link/port_line.h"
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

// The base address of the selected port, or 0 when there is no usable port.
std::uint16_t UsablePortBase() {
  const std::uint8_t number = linkState.portNumber;
  if (number < 1 || number > 4) {
    return 0;
  }
  return ReadComPortBase(number);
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
std::optional<std::uint8_t> WaitForResetEcho(std::uint16_t base, std::uint32_t start) {
  for (;;) {
    const std::uint8_t status = ReadLineStatus(base);
    if ((status & uart::kLsrDr) != 0) {
      return status;
    }
    if (TicksSince(start) >= kResetEchoTicks) {
      return std::nullopt;
    }
  }
}

// Polls the clock, then LSR; false once the limit has passed.
bool WaitForSlotEcho(std::uint16_t base, std::uint32_t start) {
  for (;;) {
    if (TicksSince(start) >= kTransferEchoTicks) {
      return false;
    }
    if ((ReadLineStatus(base) & uart::kLsrDr) != 0) {
      return true;
    }
  }
}

// The echo of the reset byte with the framing error and break of the very LSR
// read that showed it, or nothing once the limit has passed.
std::optional<ReceivedByte> ReceiveResetEcho(std::uint16_t base, std::uint32_t start) {
  const std::optional<std::uint8_t> status = WaitForResetEcho(base, start);
  if (!status) {
    return std::nullopt;
  }
  const std::uint8_t echo = ReadUartRegister(base, uart::kRbr);
  return ReceivedByte{echo, (*status & (uart::kLsrFe | uart::kLsrBi)) != 0};
}

// Whether the presence pulse after an alarm came in time, as a second byte.
bool ReceivePresenceByte(std::uint16_t base, std::uint32_t start) {
  WaitForTransmitterEmpty(base);
  if (!WaitForResetEcho(base, start)) {
    return false;
  }
  ReadUartRegister(base, uart::kRbr);
  return true;
}

}  // namespace

std::uint8_t SelectPort(std::uint8_t number) {
  linkState.portNumber = number;
  const std::uint16_t base = UsablePortBase();
  if (base == 0) {
    return 0;
  }
  WriteSequence(base, kLineSetup);
  PrintPortLine(base);
  return 1;
}

ResetResult TouchReset() {
  const std::uint16_t base = UsablePortBase();
  if (base == 0) {
    return NoComPort;
  }
  WriteSequence(base, kLineSetup);
  const std::uint32_t start = ReadTickCount();
  WaitForTransmitterEmpty(base);
  // The line setup has left the slot rate in force.
  if (!DrainReceiver(base, start, kResetEchoTicks)) {
    return ShortCircuit;
  }
  WriteSequence(base, kResetRate);
  WriteUartRegister(base, uart::kThr, kResetByte);
  const ResetResult result = ClassifyResetEcho(ReceiveResetEcho(base, start),
                                               [&] { return ReceivePresenceByte(base, start); });
  // Also after a short circuit, so that the transfers that follow run at the slot rate.
  WriteSequence(base, kSlotRate);
  return result;
}

std::uint8_t TouchTransfer(std::uint8_t value) {
  const std::uint16_t base = UsablePortBase();
  if (base == 0) {
    return kNoEcho;
  }
  const std::uint32_t start = ReadTickCount();
  WaitForTransmitterEmpty(base);
  if (!DrainReceiver(base, start, kTransferEchoTicks)) {
    return kNoEcho;
  }
  const SlotBytes slots = SlotBytesFor(value);
  SlotBytes echoes{};
  for (std::size_t slot = 0; slot < kSlotsPerByte; ++slot) {
    WriteUartRegister(base, uart::kThr, slots[slot]);
    if (!WaitForSlotEcho(base, start)) {
      return kNoEcho;
    }
    echoes[slot] = ReadUartRegister(base, uart::kRbr);
  }
  return ByteFromSlotEchoes(echoes);
}
