// The link core driven through each bus master against hardware whose answers
// are arbitrary; the last byte of an input chooses the master.
//
// Register master (one transfer at a time): a UART with any number of bytes for each byte sent, any
// values, framing error, break and overrun flags, any delays, any COM table,
// any tick rate and a start anywhere in the day, near midnight included; or no
// UART at all behind the table's word. No port outside the table is touched,
// the slots never overlap, and no wait for an echo polls on once the tick
// count shows its limit, nor gives up before.
//
// Stream master: one COM port of the four, or none, that opens and fails at
// any write; for each byte written an echo that lost some of its bits, one of
// any value, or none, after any delay up to 360 ms; a presence byte after an
// alarm's echo, or none; stale input; idle time between calls. Every call ends
// within its own limit and sends nothing once it has passed; a reset sends its
// byte and a block all its slot bytes in one write, or nothing; no answer to
// an earlier write is ever read after a later one; a block that got its echoes
// gives the bytes its own echoes make, each of which lost only bits of its
// slot byte; and a call sends nothing only while an answer may still be owed.
//
// Active master: the same port and answers, one or none for each byte
// written. A selection, a reset and a run of queued transactions each end
// within their limits; a reset sends its command alone, transactions go in
// one write (reset command, data mode, bytes with 0xE3 doubled, command mode
// each) or not at all; a transaction is all there or reads 0xFF in every
// byte, and a byte read only lost bits of the byte sent.
//
// After its calls, with input left, a search on the stream master: it ends,
// and lists each code once and only codes whose CRC fits.
//
// On all: TouchReset gives one of its five codes, code 4 exactly without a
// usable port, and no port is touched then; a block's bytes either all got
// their echoes or count as without one.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/active_master.h"
#include "link/bus_master.h"
#include "link/echo.h"
#include "link/link.h"
#include "link/platform.h"
#include "link/register_master.h"
#include "link/rom_search.h"
#include "link/serial_port.h"
#include "link/stream_master.h"
#include "link/tick_count.h"
#include "link/uart_registers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/echo_queue.h"
#include "tests/support/timed_stream.h"

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kResetLimit = 2;
constexpr std::uint32_t kTransferLimit = 3;
constexpr std::size_t kLongestBlock = 6;

bool IsComNumber(std::uint8_t number) {
  return number >= 1 && number <= 4;
}

std::vector<std::uint8_t> ArbitraryBlock(FuzzedDataProvider& script) {
  std::vector<std::uint8_t> block(script.ConsumeIntegralInRange<std::size_t>(1, kLongestBlock));
  for (std::uint8_t& byte : block) {
    byte = script.ConsumeIntegral<std::uint8_t>();
  }
  return block;
}

// A block as the bus showed it, and the tally of its bytes.
struct BlockRun {
  std::vector<std::uint8_t> shown;
  ExchangeTally during;
};

// Runs a block and checks what both masters promise of one.
BlockRun RunBlock(std::vector<std::uint8_t> block) {
  const ExchangeTally before = ExchangesSoFar();
  TouchBlock(block);
  const ExchangeTally during = ExchangesSince(before);
  Require(during.bytes == block.size(), "every byte of a block is counted");
  Require(during.unanswered <= block.size(), "no more bytes without an echo than were sent");
  return {block, during};
}

// ---------------------------------------------------------------------------
// The register master against one 8250 as the fuzzer's data scripts it, and
// the watch over one call of the link at a time.

constexpr long kRunawayPolls = 1'000'000;
constexpr std::uint8_t kOpenBus = 0xFF;

class ScriptedUart {
 public:
  explicit ScriptedUart(FuzzedDataProvider& script) : script_(script) {
    for (std::uint16_t& word : comTable) {
      word = script_.ConsumeBool() ? script_.ConsumeIntegral<std::uint16_t>() : 0;
    }
    startTick_ = script_.ConsumeBool()
                     ? kTicksPerDay - 1 - script_.ConsumeIntegralInRange<std::uint32_t>(0, 8)
                     : script_.ConsumeIntegralInRange<std::uint32_t>(0, kTicksPerDay - 1);
    pollsPerTick_ = script_.ConsumeIntegralInRange<long>(1, 200);
    absent_ = script_.ConsumeIntegralInRange(0, 7) == 0;
  }

  std::array<std::uint16_t, 4> comTable{};

  // Opens the watch over one call, whose echo waits end after limit ticks.
  void BeginCall(std::uint32_t limit) {
    limit_ = limit;
    callStart_.reset();
    expired_ = false;
    slotUnread_ = false;
    accessesInCall_ = 0;
    pollsInCall_ = 0;
  }
  int AccessesInCall() const { return accessesInCall_; }
  // Whether a tick reading of this call has shown its limit passed.
  bool Expired() const { return expired_; }
  // Whether the last slot byte sent still waits for its echo to be read.
  bool SlotUnread() const { return slotUnread_; }

  void Write(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
    Access(base);
    if (offset == uart::kLcr) {
      dlab_ = (value & uart::kLcrDlab) != 0;
    }
    if (offset != uart::kThr || dlab_) {
      return;
    }
    Require(!expired_, "nothing is sent once a limit has passed");
    Require(!slotUnread_, "a slot byte is sent only after the echo of the one before was read");
    slotUnread_ = true;
    transmitterBusyPolls_ = script_.ConsumeIntegralInRange(0, 40);
    const int echoes = script_.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < echoes; ++i) {
      const std::uint8_t flags =
          script_.ConsumeIntegral<std::uint8_t>() & (uart::kLsrFe | uart::kLsrBi | uart::kLsrOe);
      received_.echoes.push_back(
          {script_.ConsumeIntegral<std::uint8_t>(), flags, script_.ConsumeIntegralInRange(0, 300)});
    }
  }

  std::uint8_t Read(std::uint16_t base, std::uint8_t offset) {
    Access(base);
    if (offset == uart::kLsr) {
      const std::uint8_t status = LineStatus();
      return absent_ ? kOpenBus : status;
    }
    if (absent_) {
      return kOpenBus;
    }
    if (offset == uart::kRbr && !dlab_) {
      slotUnread_ = false;
      if (const std::optional<std::uint8_t> data = received_.Take()) {
        return *data;
      }
    }
    return script_.ConsumeIntegral<std::uint8_t>();
  }

  std::uint32_t Tick() {
    const std::uint32_t now =
        (startTick_ + static_cast<std::uint32_t>(polls_ / pollsPerTick_)) % kTicksPerDay;
    if (!callStart_) {
      callStart_ = now;
    } else if (TicksBetween(*callStart_, now) >= limit_) {
      expired_ = true;
    }
    return now;
  }

 private:
  void Access(std::uint16_t base) {
    ++accessesInCall_;
    Require(base != 0 && std::find(comTable.begin(), comTable.end(), base) != comTable.end(),
            "only ports of the COM table are touched");
  }

  std::uint8_t LineStatus() {
    Require(!expired_, "no wait polls on once its limit has passed");
    Require(++pollsInCall_ < kRunawayPolls, "every wait ends");
    ++polls_;
    std::uint8_t status = 0;
    if (transmitterBusyPolls_ > 0) {
      --transmitterBusyPolls_;
    } else {
      status |= uart::kLsrThre | uart::kLsrTemt;
    }
    return static_cast<std::uint8_t>(status | received_.PollStatus());
  }

  FuzzedDataProvider& script_;
  std::uint32_t startTick_ = 0;
  long pollsPerTick_ = 1;
  // No UART behind the table's word: every read gives what an open ISA bus
  // gives, DR and the error flags included.
  bool absent_ = false;
  long polls_ = 0;
  bool dlab_ = false;
  int transmitterBusyPolls_ = 0;
  EchoQueue received_;

  std::uint32_t limit_ = 0;
  std::optional<std::uint32_t> callStart_;
  bool expired_ = false;
  bool slotUnread_ = false;
  int accessesInCall_ = 0;
  long pollsInCall_ = 0;
};

ScriptedUart* uartModel = nullptr;

bool UsablePort(const ScriptedUart& model) {
  const std::uint8_t number = linkState.portNumber;
  return IsComNumber(number) && model.comTable[number - 1U] != 0;
}

void RunRegisterReset(ScriptedUart& model) {
  model.BeginCall(kResetLimit);
  const ResetResult result = TouchReset();
  Require(result <= NoComPort, "TouchReset gives one of its five codes");
  Require(result != ShortCircuit || model.Expired(),
          "a reset gives up only once its limit has passed");
  Require((result == NoComPort) == !UsablePort(model),
          "code 4 exactly when there is no usable port");
  Require(UsablePort(model) || model.AccessesInCall() == 0,
          "without a usable port no register is touched");
}

// A block on this master is one transfer after another, each with its own
// limit from its own start reading, which the watch cannot tell from a poll's:
// it watches blocks of one byte.
void RunRegisterTransfer(ScriptedUart& model, std::uint8_t value) {
  model.BeginCall(kTransferLimit);
  const std::vector<std::uint8_t> shown = RunBlock({value}).shown;
  Require(UsablePort(model) || (model.AccessesInCall() == 0 && shown[0] == kNoEcho),
          "without a usable port a transfer touches nothing and reads 0xFF");
  Require(!model.SlotUnread() || model.Expired(),
          "a transfer gives up only once its limit has passed");
}

void FuzzRegisterMaster(FuzzedDataProvider& script) {
  ScriptedUart model(script);
  uartModel = &model;
  RegisterMaster master;
  UseBusMaster(master);
  for (int call = 0; call < 24 && script.remaining_bytes() > 0; ++call) {
    switch (script.ConsumeIntegralInRange(0, 2)) {
      case 0:
        model.BeginCall(0);
        SelectPort(script.ConsumeIntegral<std::uint8_t>());
        break;
      case 1:
        RunRegisterReset(model);
        break;
      default:
        RunRegisterTransfer(model, script.ConsumeIntegral<std::uint8_t>());
        break;
    }
  }
  uartModel = nullptr;
}

// ---------------------------------------------------------------------------
// The stream master against serial ports as the fuzzer's data scripts them,
// and the watch over one call of the link at a time.

constexpr std::uint32_t kResetRate = 10'473;
constexpr milliseconds kLongestDelay{360};
constexpr milliseconds kLatencyAllowance{255};

// A limit of ticks with the latency allowance, for a call that takes wire on
// the line: the longest any call may take.
SerialClock::duration LongestCall(std::uint32_t ticks, std::chrono::microseconds wire) {
  return ticks * kTickDuration + kLatencyAllowance + wire;
}

// The wire time of a reset (two frames at 9600 bit/s, rounded up), of a block
// (eight frames a byte at 115 200 bit/s).
constexpr std::chrono::microseconds kResetWire{2084};
std::chrono::microseconds BlockWire(std::size_t bytes) {
  return std::chrono::microseconds(static_cast<std::int64_t>(bytes) * 8 * 10'000'000 / 115'200 + 1);
}

class ScriptedPorts final : public SerialPorts {
 public:
  explicit ScriptedPorts(FuzzedDataProvider& script) : script_(script) {
    const int present = script_.ConsumeIntegralInRange(0, 4);
    if (present > 0) {
      bases_[static_cast<std::size_t>(present - 1)] =
          script_.ConsumeIntegralInRange<std::uint16_t>(1, 0xFFFF);
    }
    const int stale = script_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < stale; ++i) {
      stream_.Send({Arbitrary()}, {});
    }
  }

  void BeginCall(SerialClock::duration longest) {
    longest_ = longest;
    callStart_ = stream_.Now();
    accessesInCall_ = 0;
    writesInCall_.clear();
    failedInCall_ = false;
  }

  void Idle() { stream_.Advance(milliseconds(script_.ConsumeIntegralInRange(0, 1000))); }

  bool Usable(std::uint8_t number) const { return IsComNumber(number) && working_[number - 1U]; }
  int AccessesInCall() const { return accessesInCall_; }
  // Whether the port failed during the call, which ends its waits at once.
  bool FailedInCall() const { return failedInCall_; }
  const std::vector<std::vector<std::uint8_t>>& WritesInCall() const { return writesInCall_; }
  SerialClock::duration CallTime() const { return stream_.Now() - callStart_; }
  // The echoes of the last write, as sent back for it.
  const std::vector<std::uint8_t>& LastEchoes() const { return lastEchoes_; }

  // Whether no answer can be owed any more: the last write's have all come,
  // or would have come by the time the link writes them off.
  bool NothingOwed() const { return stream_.Now() >= owedUntil_; }

  std::uint16_t Open(std::uint8_t number) override {
    Require(IsComNumber(number), "only COM1 to COM4 are opened");
    const std::size_t index = number - 1U;
    if (!working_[index] && bases_[index] != 0) {
      // The device opened afresh: nothing of the one before reaches it.
      stream_.DropAll();
      owedUntil_ = {};
    }
    working_[index] = bases_[index] != 0;
    return working_[index] ? bases_[index] : 0;
  }

  std::uint16_t Base(std::uint8_t number) const override {
    Require(IsComNumber(number), "only COM1 to COM4 are looked up");
    return working_[number - 1U] ? bases_[number - 1U] : 0;
  }

  void SetLine(std::uint8_t number, std::uint32_t bitRate) override {
    Access(number);
    bitRate_ = bitRate;
  }

  void DiscardInput(std::uint8_t number) override {
    Access(number);
    stream_.DropArrived();
  }

  void SendBreak(std::uint8_t number) override { Access(number); }

  void ReportTrouble(std::uint8_t number, const std::string&) override { Access(number); }

  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override {
    Access(number);
    Require(CallTime() < longest_, "nothing is sent once the call's limit has passed");
    writesInCall_.emplace_back(bytes.begin(), bytes.end());
    if (script_.ConsumeIntegralInRange(0, 15) == 0) {
      working_[number - 1U] = false;
      failedInCall_ = true;
      return;
    }
    ++writeCount_;
    const bool reset = bitRate_ == kResetRate;
    const std::chrono::microseconds wire = reset ? kResetWire : BlockWire(bytes.size() / 8);
    owedUntil_ = stream_.Now() + LongestCall(reset ? kResetLimit : kTransferLimit, wire);
    lastEchoes_.clear();
    for (const std::uint8_t sent : bytes) {
      SendAnswers(sent, reset);
    }
  }

  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into,
                   SerialTime deadline) override {
    Access(number);
    if (!working_[number - 1U]) {
      return 0;
    }
    const std::vector<Arrival> taken = stream_.Read(into.size(), deadline);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      Require(writesInCall_.empty() || taken[i].origin == writeCount_,
              "no answer to an earlier write is read after a later one");
      into[i] = taken[i].byte;
    }
    return taken.size();
  }

  SerialTime Now() const override { return stream_.Now(); }

 private:
  void Access(std::uint8_t number) {
    ++accessesInCall_;
    Require(number == linkState.portNumber && IsComNumber(number),
            "only the selected port is used");
  }

  ReceivedByte Arbitrary() {
    return {script_.ConsumeIntegral<std::uint8_t>(), script_.ConsumeBool()};
  }

  milliseconds Delay() {
    return milliseconds(script_.ConsumeIntegralInRange<std::int64_t>(0, kLongestDelay.count()));
  }

  // An echo that lost some bits of the byte sent, one of any value, or none;
  // after an alarm's echo at the reset rate, the presence byte or none.
  void SendAnswers(std::uint8_t sent, bool reset) {
    const int kind = script_.ConsumeIntegralInRange(0, 7);
    if (kind == 0) {
      return;
    }
    ReceivedByte echo = Arbitrary();
    if (kind > 1) {
      echo.value &= sent;
    }
    lastEchoes_.push_back(echo.value);
    stream_.Send({echo, writeCount_}, Delay());
    if (reset && ShowsAlarm(echo) && script_.ConsumeBool()) {
      stream_.Send({Arbitrary(), writeCount_}, Delay());
    }
  }

  FuzzedDataProvider& script_;
  TimedStream stream_;
  std::array<std::uint16_t, 4> bases_{};
  std::array<bool, 4> working_{};
  std::uint32_t bitRate_ = 0;
  std::uint32_t writeCount_ = 0;
  SerialTime owedUntil_{};
  std::vector<std::uint8_t> lastEchoes_;

  SerialClock::duration longest_{};
  SerialTime callStart_{};
  int accessesInCall_ = 0;
  bool failedInCall_ = false;
  std::vector<std::vector<std::uint8_t>> writesInCall_;
};

std::vector<std::uint8_t> SlotBytesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> slots;
  for (const std::uint8_t byte : bytes) {
    const SlotBytes eight = SlotBytesFor(byte);
    slots.insert(slots.end(), eight.begin(), eight.end());
  }
  return slots;
}

// The bytes that echoes make, eight slots each.
std::vector<std::uint8_t> BytesFrom(const std::vector<std::uint8_t>& echoes) {
  std::vector<std::uint8_t> bytes(echoes.size() / kSlotsPerByte);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = ByteFromSlotEchoes(
        std::span<const std::uint8_t, kSlotsPerByte>(echoes.data() + i * kSlotsPerByte,
                                                     kSlotsPerByte));
  }
  return bytes;
}

void RunStreamReset(ScriptedPorts& model) {
  const bool usable = model.Usable(linkState.portNumber);
  const bool mustSend = model.NothingOwed();
  model.BeginCall(LongestCall(kResetLimit, kResetWire));
  const ResetResult result = TouchReset();
  Require(result <= NoComPort, "TouchReset gives one of its five codes");
  Require((result == NoComPort) == !usable, "code 4 exactly when there is no usable port");
  Require(usable || model.AccessesInCall() == 0, "without a usable port nothing is touched");
  Require(model.CallTime() <= LongestCall(kResetLimit, kResetWire), "a reset ends within its limit");
  Require(result != ShortCircuit || model.CallTime() >= kResetLimit * kTickDuration ||
              model.FailedInCall(),
          "a reset gives up only once its limit has passed or its port has failed");
  const auto& writes = model.WritesInCall();
  Require(writes.empty() || writes == std::vector<std::vector<std::uint8_t>>{{kResetByte}},
          "a reset sends its byte alone in one write, or nothing");
  Require(!usable || !mustSend || writes.size() == 1,
          "a reset sends unless an answer may still be owed");
}

void RunStreamBlock(ScriptedPorts& model, const std::vector<std::uint8_t>& sent) {
  const bool usable = model.Usable(linkState.portNumber);
  const bool mustSend = model.NothingOwed();
  const SerialClock::duration longest = LongestCall(kTransferLimit, BlockWire(sent.size()));
  model.BeginCall(longest);
  const BlockRun run = RunBlock(sent);
  const std::vector<std::uint8_t>& shown = run.shown;
  const bool answered = run.during.unanswered == 0;
  Require(usable || model.AccessesInCall() == 0, "without a usable port nothing is touched");
  Require(model.CallTime() <= longest, "a block ends within its limit");
  const auto& writes = model.WritesInCall();
  Require(writes.empty() || writes == std::vector<std::vector<std::uint8_t>>{SlotBytesOf(sent)},
          "a block sends all its slot bytes in one write, or nothing");
  Require(!usable || !mustSend || writes.size() == 1,
          "a block sends unless an answer may still be owed");
  Require(answered || std::ranges::all_of(shown, [](std::uint8_t b) { return b == kNoEcho; }),
          "a block without all its echoes reads 0xFF in every byte");
  Require(!answered || (writes.size() == 1 && shown == BytesFrom(model.LastEchoes())),
          "a block that got its echoes gives the bytes its own echoes make");
  Require(!answered || std::ranges::equal(model.LastEchoes(), writes[0],
                                          [](std::uint8_t echo, std::uint8_t slot) {
                                            return (echo & ~slot) == 0;
                                          }),
          "a byte with a bit its slot byte lacked is no echo: the block is short");
}

// A search over answers that make no sense: it ends, and lists only codes
// whose CRC fits, each once, and none where no presence answered first.
void RunStreamSearch(ScriptedPorts& model) {
  model.BeginCall(std::chrono::hours(24));
  const RomSearchResult result = SearchRom();
  Require(result.reset <= NoComPort, "a search's reset gives one of the five codes");
  Require(result.codes.empty() || result.reset == Presence || result.reset == AlarmThenPresence,
          "codes only where the first pass found a presence");
  for (auto code = result.codes.begin(); code != result.codes.end(); ++code) {
    Require(RomCrcFits(*code), "every code listed has a CRC that fits");
    Require(std::find(result.codes.begin(), code, *code) == code, "every code is listed once");
  }
}

void FuzzStreamMaster(FuzzedDataProvider& script) {
  ScriptedPorts ports(script);
  StreamMaster master(ports);
  UseBusMaster(master);
  for (int call = 0; call < 32 && script.remaining_bytes() > 0; ++call) {
    switch (script.ConsumeIntegralInRange(0, 4)) {
      case 0:
        ports.BeginCall({});
        SelectPort(script.ConsumeIntegralInRange<std::uint8_t>(0, 5));
        break;
      case 1:
        RunStreamReset(ports);
        break;
      case 2:
        ports.Idle();
        break;
      default:
        RunStreamBlock(ports, ArbitraryBlock(script));
        break;
    }
  }
  if (script.remaining_bytes() > 0) {
    RunStreamSearch(ports);
  }
}

// ---------------------------------------------------------------------------
// The active master over the same scripted ports.

constexpr std::uint8_t kChipReset = 0xC5;
constexpr std::uint8_t kDataMode = 0xE1;
constexpr std::uint8_t kCommandMode = 0xE3;
constexpr std::size_t kMostQueued = 3;

// A write's time on the line at 9600 bit/s with its last reply, and its
// bus work (a reset 1.1 ms, a data byte's slots 0.6 ms), rounded up.
std::chrono::microseconds ChipWire(std::size_t sent, std::size_t resets, std::size_t bytes) {
  return std::chrono::microseconds(static_cast<std::int64_t>((sent + 1) * 1042 + resets * 1100 +
                                                             bytes * 600));
}

void RunActiveReset(ScriptedPorts& model) {
  const bool usable = model.Usable(linkState.portNumber);
  const SerialClock::duration longest = LongestCall(kResetLimit, ChipWire(1, 1, 0));
  model.BeginCall(longest);
  const ResetResult result = TouchReset();
  Require(result <= NoComPort, "TouchReset gives one of its five codes");
  Require((result == NoComPort) == !usable, "code 4 exactly when there is no usable port");
  Require(usable || model.AccessesInCall() == 0, "without a usable port nothing is touched");
  Require(model.CallTime() <= longest, "a reset ends within its limit");
  const auto& writes = model.WritesInCall();
  Require(writes.empty() || writes == std::vector<std::vector<std::uint8_t>>{{kChipReset}},
          "a reset sends its command alone in one write, or nothing");
}

void RunActiveTransactions(ScriptedPorts& model, FuzzedDataProvider& script) {
  const bool usable = model.Usable(linkState.portNumber);
  std::vector<std::vector<std::uint8_t>> sent(
      script.ConsumeIntegralInRange<std::size_t>(1, kMostQueued));
  std::vector<std::uint8_t> expected;
  std::size_t bytes = 0;
  for (std::vector<std::uint8_t>& block : sent) {
    block = ArbitraryBlock(script);
    bytes += block.size();
    expected.insert(expected.end(), {kChipReset, kDataMode});
    for (const std::uint8_t byte : block) {
      expected.push_back(byte);
      if (byte == kCommandMode) {
        expected.push_back(byte);
      }
    }
    expected.push_back(kCommandMode);
  }
  const SerialClock::duration longest =
      LongestCall(static_cast<std::uint32_t>(sent.size()) * (kResetLimit + kTransferLimit),
                  ChipWire(expected.size(), sent.size(), bytes));
  model.BeginCall(longest);
  std::vector<std::vector<std::uint8_t>> shown = sent;
  const ExchangeTally before = ExchangesSoFar();
  for (std::size_t t = 0; t < shown.size(); ++t) {
    QueueTransaction(shown[t], shown[t]);
  }
  AwaitTransactions();
  const ExchangeTally during = ExchangesSince(before);
  Require(during.bytes == bytes, "every byte of a transaction is counted");
  Require(usable || model.AccessesInCall() == 0, "without a usable port nothing is touched");
  Require(model.CallTime() <= longest, "queued transactions end within their limits");
  const auto& writes = model.WritesInCall();
  Require(writes.empty() || writes == std::vector<std::vector<std::uint8_t>>{expected},
          "queued transactions go in one write, each in its modes, or not at all");
  std::uint64_t unanswered = 0;
  for (std::size_t t = 0; t < sent.size(); ++t) {
    const bool allFF = std::ranges::all_of(shown[t], [](std::uint8_t b) { return b == kNoEcho; });
    const bool onlyLost = std::ranges::equal(shown[t], sent[t], [](std::uint8_t read, std::uint8_t byte) {
      return (read & ~byte) == 0;
    });
    Require(allFF || onlyLost, "a byte read only lost bits of the byte sent");
    unanswered += allFF && !onlyLost ? shown[t].size() : 0;
  }
  Require(during.unanswered >= unanswered, "a transaction that reads 0xFF counts as unanswered");
}

void FuzzActiveMaster(FuzzedDataProvider& script) {
  ScriptedPorts ports(script);
  ActiveMaster master(ports);
  UseBusMaster(master);
  for (int call = 0; call < 32 && script.remaining_bytes() > 0; ++call) {
    switch (script.ConsumeIntegralInRange(0, 4)) {
      case 0:
        ports.BeginCall(LongestCall(kResetLimit, ChipWire(5, 0, 0)));
        SelectPort(script.ConsumeIntegralInRange<std::uint8_t>(0, 5));
        Require(ports.CallTime() <= LongestCall(kResetLimit, ChipWire(5, 0, 0)) * 2,
                "a selection ends within its limit");
        break;
      case 1:
        RunActiveReset(ports);
        break;
      case 2:
        ports.Idle();
        break;
      default:
        RunActiveTransactions(ports, script);
        break;
    }
  }
}

}  // namespace

void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  uartModel->Write(base, offset, value);
}
std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  return uartModel->Read(base, offset);
}
std::uint16_t ReadComPortBase(std::uint8_t number) {
  Require(IsComNumber(number), "the COM table is asked only for COM1 to COM4");
  return uartModel->comTable[number - 1U];
}
std::uint32_t ReadTickCount() {
  return uartModel->Tick();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider script(data, size);
  linkState = {};
  switch (script.ConsumeIntegralInRange(0, 2)) {
    case 0:
      FuzzRegisterMaster(script);
      break;
    case 1:
      FuzzStreamMaster(script);
      break;
    default:
      FuzzActiveMaster(script);
      break;
  }
  return 0;
}
