// The link on the byte-stream seam. Through an operating system's driver every
// exchange is a round trip (a USB converter hands echoes back only at its
// latency timer), so a transfer sends a byte's eight slot bytes in one write
// and then collects their eight echoes: one round trip a byte instead of
// eight. The slots still never overlap: the UART sends them one after
// another, each with its stop bit as recovery time. Results, texts and time
// limits are those of the register link.
//
// An echo that comes after its limit is still on its way when the next call
// begins, and a stream does not say which byte a byte answers: taken as the
// echo of a later slot, it would shift every byte after it by a bit. So the
// link counts, for each port, the answers a call gave up on, and the next call
// reads and drops that many before it sends anything, within its own limit.
// When its limit ends first, the call ends as a timeout without sending.
//
// The limits are counted in ticks, as on the register seam, and each becomes
// a deadline on the port's clock: that many tick lengths after the call's start.
#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "link/echo.h"
#include "link/link.h"
#include "link/port_line.h"
#include "link/serial_port.h"
#include "link/tick_count.h"

namespace {

constexpr std::uint32_t kSlotRate = 115'200;
constexpr std::uint32_t kResetRate = 10'473;

// Owed answers are written off once this many ticks (more than 549 ms) have
// passed since the start of the call that gave up on them. That call sent
// them within its 3-tick limit, so only an answer more than 384 ms late can
// be missed, longer than a USB converter's longest latency timer (255 ms).
// What is written off never comes in practice (an adapter pulled out: the
// line echoes nothing), and writing it off ends the debt: without it, a
// port that once lost its echoes would fail every later call.
constexpr std::uint32_t kOwedAnswerPatienceTicks = 10;

// The answers that a call on one port gave up on: count bytes, sent in the
// call that began at since. When the owed byte is a reset's echo, it has the
// presence byte behind it if it shows an alarm.
struct OwedAnswers {
  std::size_t count;
  SerialTime since;
  bool resetEcho;
};

std::array<OwedAnswers, 4> owedAnswers{};

SerialPorts& Ports() {
  return SystemSerialPorts();
}

// The moment a limit of ticks that began at start ends.
SerialTime Deadline(SerialTime start, std::uint32_t ticks) {
  return start + ticks * kTickDuration;
}

bool IsComPortNumber(std::uint8_t number) {
  return number >= 1 && number <= 4;
}

OwedAnswers& OwedOn(std::uint8_t number) {
  return owedAnswers[number - 1U];
}

// The selected port's number while it is open and working, else 0.
std::uint8_t UsablePort() {
  const std::uint8_t number = linkState.portNumber;
  return IsComPortNumber(number) && Ports().Base(number) != 0 ? number : 0;
}

// Reads the answers to what this call sent, all or as many as come within the
// limit; those that do not come are owed.
std::size_t ReceiveAnswers(std::uint8_t number, std::span<ReceivedByte> into, SerialTime start,
                           std::uint32_t limit) {
  const std::size_t received = Ports().Read(number, into, Deadline(start, limit));
  if (received < into.size()) {
    OwedOn(number) = {into.size() - received, start, false};
  }
  return received;
}

// Reads and drops what is owed, as much as comes within the wait. A late
// reset echo that shows an alarm has the presence byte behind it, owed in
// its turn.
void ReadOwedAnswers(std::uint8_t number, OwedAnswers& owed, SerialTime start,
                     std::uint32_t limit) {
  std::array<ReceivedByte, kSlotsPerByte> late{};
  const std::size_t received =
      Ports().Read(number, std::span(late).first(owed.count), Deadline(start, limit));
  owed.count -= received;
  if (owed.resetEcho && received == 1) {
    owed.resetEcho = false;
    if (ShowsAlarm(late[0])) {
      owed.count = 1;
      ReadOwedAnswers(number, owed, start, limit);
    }
  }
}

// Settles the answers an earlier call gave up on, within this call's limit
// and no later than the debt's patience: false when this call's limit ends
// first with answers still owed, or when waiting for them has used it up,
// since what the call sent then could not come back in time.
bool SettleOwedAnswers(std::uint8_t number, SerialTime start, std::uint32_t limit) {
  OwedAnswers& owed = OwedOn(number);
  if (owed.count == 0) {
    return true;
  }
  // Strictly before this call's limit, so that whatever this call sends after a
  // write-off still goes out within it.
  if (Deadline(start, limit) > Deadline(owed.since, kOwedAnswerPatienceTicks)) {
    ReadOwedAnswers(number, owed, owed.since, kOwedAnswerPatienceTicks);
    owed = {};
  } else {
    ReadOwedAnswers(number, owed, start, limit);
  }
  return owed.count == 0 && Ports().Now() < Deadline(start, limit);
}

// Nothing received before an exchange is an answer to it: neither the late
// answers of an earlier call nor stale input.
bool DrainBeforeExchange(std::uint8_t number, SerialTime start, std::uint32_t limit) {
  if (!SettleOwedAnswers(number, start, limit)) {
    return false;
  }
  Ports().DiscardInput(number);
  return true;
}

std::optional<ReceivedByte> ReceiveResetEcho(std::uint8_t number, SerialTime start) {
  std::array<ReceivedByte, 1> echo{};
  if (ReceiveAnswers(number, echo, start, kResetEchoTicks) == 0) {
    OwedOn(number).resetEcho = true;
    return std::nullopt;
  }
  return echo[0];
}

// The presence byte after an alarm is owed like an echo when it is late. A
// shorted bus, whose break has no presence after it, gives no echo afterwards
// either, so owing it there costs nothing.
bool ReceivePresenceByte(std::uint8_t number, SerialTime start) {
  std::array<ReceivedByte, 1> presence{};
  return ReceiveAnswers(number, presence, start, kResetEchoTicks) == 1;
}

}  // namespace

std::uint8_t SelectPort(std::uint8_t number) {
  linkState.portNumber = number;
  if (!IsComPortNumber(number)) {
    return 0;
  }
  // A port opened afresh has nothing on its way from the one it replaces.
  if (Ports().Base(number) == 0) {
    OwedOn(number) = {};
  }
  const std::uint16_t base = Ports().Open(number);
  if (base == 0) {
    return 0;
  }
  Ports().SetLine(number, kSlotRate);
  PrintPortLine(base);
  return 1;
}

ResetResult TouchReset() {
  const std::uint8_t number = UsablePort();
  if (number == 0) {
    return NoComPort;
  }
  Ports().SetLine(number, kSlotRate);
  const SerialTime start = Ports().Now();
  if (!DrainBeforeExchange(number, start, kResetEchoTicks)) {
    return ShortCircuit;
  }
  Ports().SetLine(number, kResetRate);
  Ports().Write(number, std::span(&kResetByte, 1));
  const ResetResult result = ClassifyResetEcho(ReceiveResetEcho(number, start),
                                               [&] { return ReceivePresenceByte(number, start); });
  // Also after a short circuit, so that the transfers that follow run at the slot rate.
  Ports().SetLine(number, kSlotRate);
  return result;
}

std::uint8_t TouchTransfer(std::uint8_t value) {
  const std::uint8_t number = UsablePort();
  if (number == 0) {
    return kNoEcho;
  }
  const SerialTime start = Ports().Now();
  if (!DrainBeforeExchange(number, start, kTransferEchoTicks)) {
    return kNoEcho;
  }
  Ports().Write(number, SlotBytesFor(value));
  std::array<ReceivedByte, kSlotsPerByte> echoes{};
  if (ReceiveAnswers(number, echoes, start, kTransferEchoTicks) < echoes.size()) {
    return kNoEcho;
  }
  SlotBytes values{};
  std::ranges::transform(echoes, values.begin(), &ReceivedByte::value);
  return ByteFromSlotEchoes(values);
}
