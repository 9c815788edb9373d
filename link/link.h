// The serial 1-Wire link: the COM port, the bus reset with presence detection,
// the exchange of bytes as eight time slots each, and the device's ROM code.
// It reaches the bus through the bus master that main hands it
// (link/bus_master.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The device's ROM code in bus order: family code, six serial-number bytes
// least significant first, CRC.
using RomCode = std::array<std::uint8_t, 8>;

// The one global record of the link. Zero at start; written only by SelectPort
// (portNumber) and ReadRom (romCode).
struct LinkState {
  std::uint8_t portNumber;  // 1 to 4 name COM1 to COM4
  RomCode romCode;
};

extern LinkState linkState;

// The outcome of TouchReset.
enum ResetResult : std::uint8_t {
  NoPresence = 0,
  Presence = 1,
  AlarmThenPresence = 2,
  ShortCircuit = 3,
  NoComPort = 4,
};

// Stores number as the selected port; when that COM port opens, sets its line
// up and returns its base address, otherwise returns 0.
std::uint16_t SelectPort(std::uint8_t number);

// Sends the reset pulse and classifies what answered. A receiver that does not
// empty within the limit of the echo (an address with no UART behind it reads
// DR forever) counts as no echo: ShortCircuit.
ResetResult TouchReset();

// Sends value as eight time slots, least significant bit first, and returns the
// byte the bus showed in them; 0xFF when an echo does not come in time, the
// receiver does not empty in time, or there is no usable port.
std::uint8_t TouchTransfer(std::uint8_t value);

// Sends each of bytes as eight time slots, in order, and replaces it with the
// byte the bus showed, as TouchTransfer gives it for one. The bytes that
// follow a reset go as one block, so that a master behind a driver carries
// them in one round trip.
void TouchBlock(std::span<std::uint8_t> bytes);

// Whether a reset found a device.
inline bool ShowsPresence(ResetResult reset) {
  return reset == Presence || reset == AlarmThenPresence;
}

// What came back for a transaction: the result of its reset, and whether
// every one of its bytes got its answer in time.
struct TransactionOutcome {
  ResetResult reset;
  bool allAnswered;
};

using TransactionRan = std::function<void(const TransactionOutcome&)>;

// A transaction of bytes (copied) whose answers nobody needs until later:
// where the master carries several transactions in one round trip it waits
// for the next one that is needed (TouchTransaction, a reset
// alone, a tally, AwaitTransactions) and goes with it; otherwise it runs at
// once. Where answers is given (as long as bytes) what the bus showed goes
// there once it has run; until then answers must stay where it is. Where
// ran is given, it learns what came back, once the transaction has run.
void QueueTransaction(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> answers = {},
                      TransactionRan ran = {});

// Runs what was queued and not yet run.
void AwaitTransactions();

// Whether queued transactions wait to share a round trip: a caller may then
// queue what it would otherwise send only once an answer is known, where the
// bus sequence allows it either way.
bool TransactionsWaitToShare();

// The bytes exchanged since the run began, and how many of them got no echo
// in time from a usable port; and the resets that got no answer at all (a
// passive adapter's port where nothing echoes): what a caller learns by
// comparing two readings.
struct ExchangeTally {
  std::uint64_t bytes;
  std::uint64_t unanswered;
  std::uint64_t silentResets;
};

ExchangeTally ExchangesSoFar();

// The bytes exchanged since the reading before.
ExchangeTally ExchangesSince(const ExchangeTally& before);

// Reads the ROM code of the device on the bus into linkState.romCode. With a
// chosen device (ChooseDevice) nothing is sent: Read ROM would have every
// device answer at once. The code is then the chosen one where the last look
// found it, and all FF, as an empty bus reads, where it did not.
void ReadRom();

// ReadRom as a queued transaction (QueueTransaction): linkState.romCode
// holds the code once it has run. With a chosen device nothing is sent, and
// the code is all FF until the next transaction to the device
// (QueueDeviceTransaction) has run: the chosen one where the last look found
// the device and that transaction came back in full after a presence, so
// that a device that left, or a port that stopped answering, since the look
// shows no code that was not read.
void QueueReadRom();

// What a search of the selected port's bus found: the reset of its first
// pass, the code of every device whose CRC fits, in the order found, and
// whether it was cut short: a pass ended on a code whose CRC does not fit (a
// device that left the bus during the pass, a damaged code, a bus held low)
// or on one found before, or a later pass found no device, so that there may
// be devices it did not find.
struct RomSearchResult {
  ResetResult reset = NoComPort;
  std::vector<RomCode> codes;
  bool cutShort = false;
};

// Searches the selected port's bus for every device's ROM code.
RomSearchResult SearchRom();

// Whether the device with code answers on the selected port's bus: one pass
// of the search that follows its code.
bool DeviceAnswers(const RomCode& code);

// The device that every transaction addresses from now on: Match ROM and
// its eight code bytes; with none, Skip ROM, for the one device on a bus.
void ChooseDevice(const std::optional<RomCode>& code);

// The device chosen, if any.
const std::optional<RomCode>& ChosenDevice();

// Looks for the chosen device on the selected port's bus (DeviceAnswers):
// whether it is there. Sends nothing and finds it without a chosen device.
bool LookForChosenDevice();

// Whether the last look did not find the chosen device: what is read then is
// no device's memory.
bool ChosenDeviceMissing();

// One transaction: its reset, then the ROM command that addresses the chosen
// device and bytes (a memory command and what follows it) as one block; each
// of bytes is replaced by the byte the bus showed.
void TouchTransaction(std::span<std::uint8_t> bytes);

// TouchTransaction as a queued transaction (QueueTransaction).
void QueueDeviceTransaction(std::span<const std::uint8_t> bytes,
                            std::span<std::uint8_t> answers = {});
