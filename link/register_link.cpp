#include "link/link.h"

#include <cstdio>
#include <optional>
#include <span>

#include "link/platform.h"
#include "link/tick_count.h"
#include "link/uart_registers.h"

LinkState linkState{};

const char* const ResetResultText[5] = {
    " 0 no presence detect",      " 1 presence pulse no alarm", " 2 alarm followed by presence",
    " 3 short circuit to ground", " 4 no com port found",
};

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

constexpr std::uint8_t kResetByte = 0xF0;
constexpr std::uint8_t kSlotOne = 0xFF;
constexpr std::uint8_t kSlotZero = 0x00;
constexpr std::uint8_t kNoEcho = 0xFF;

constexpr std::uint32_t kResetEchoTicks = 2;
constexpr std::uint32_t kTransferEchoTicks = 3;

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

// An alarm shows as a framing error or break: the bus was still low when the
// stop bit was due. The presence pulse after it arrives as a second byte.
ResetResult AwaitPresenceAfterAlarm(std::uint16_t base, std::uint32_t start) {
  WaitForTransmitterEmpty(base);
  if (!WaitForResetEcho(base, start)) {
    return ShortCircuit;
  }
  ReadUartRegister(base, uart::kRbr);
  return AlarmThenPresence;
}

ResetResult ClassifyResetEcho(std::uint16_t base, std::uint32_t start) {
  const std::optional<std::uint8_t> status = WaitForResetEcho(base, start);
  if (!status) {
    return ShortCircuit;
  }
  const std::uint8_t echo = ReadUartRegister(base, uart::kRbr);
  if (echo == kResetByte) {
    return NoPresence;
  }
  if ((*status & (uart::kLsrFe | uart::kLsrBi)) != 0) {
    return AwaitPresenceAfterAlarm(base, start);
  }
  return Presence;
}

}  // namespace

std::uint8_t SelectPort(std::uint8_t number) {
  linkState.portNumber = number;
  const std::uint16_t base = UsablePortBase();
  if (base == 0) {
    return 0;
  }
  WriteSequence(base, kLineSetup);
  std::printf("COM port #%d at 0x%0x\n", linkState.portNumber, static_cast<unsigned>(base));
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
  const ResetResult result = ClassifyResetEcho(base, start);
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
  std::uint8_t result = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const bool one = ((value >> bit) & 1) != 0;
    WriteUartRegister(base, uart::kThr, one ? kSlotOne : kSlotZero);
    if (!WaitForSlotEcho(base, start)) {
      return kNoEcho;
    }
    const std::uint8_t echo = ReadUartRegister(base, uart::kRbr);
    result = static_cast<std::uint8_t>((result >> 1) | ((echo & 1) != 0 ? 0x80 : 0));
  }
  return result;
}
