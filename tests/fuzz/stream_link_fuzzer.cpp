// The stream link against a serial port whose answers are arbitrary: for each
// byte written an echo of any value, framing error or break, after any delay
// up to 7 ticks, or none at all; a presence byte after an alarm's echo, or
// none; stale input; one COM port of the four, or none, that opens and fails
// at any write; idle time between calls and a start anywhere in the day, near
// midnight included. TouchReset gives one of its five codes, code 4 exactly
// without a usable port, and no port is touched then; every call ends within
// its own limit and sends nothing once it has passed; a transfer sends its
// eight slot bytes in one write or nothing; no answer to an earlier write is
// ever read after a later one; and a call sends nothing only while an answer
// sent less than 10 ticks ago may still be owed.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "link/link.h"
#include "link/serial_port.h"
#include "link/tick_count.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/timed_stream.h"

namespace {

constexpr std::uint32_t kResetLimit = 2;
constexpr std::uint32_t kTransferLimit = 3;
constexpr std::uint32_t kResetRate = 10'473;
// How long the link waits for an owed answer, counted from the start of the
// call that sent it; delays up to 7 ticks stay within it for anything sent
// before that call's limit.
constexpr std::uint32_t kOwedAnswerPatienceTicks = 10;
constexpr std::uint32_t kLongestDelay = 7;

// Serial ports as the fuzzer's data scripts them, and the watch over one call
// of the link at a time.
class ScriptedPorts : public SerialPorts {
 public:
  explicit ScriptedPorts(FuzzedDataProvider& script) : script_(script), stream_(StartTick(script)) {
    const int present = script_.ConsumeIntegralInRange(0, 4);
    if (present > 0) {
      bases_[static_cast<std::size_t>(present - 1)] =
          script_.ConsumeIntegralInRange<std::uint16_t>(1, 0xFFFF);
    }
    const int stale = script_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < stale; ++i) {
      stream_.Send({Arbitrary()}, 0);
    }
  }

  void BeginCall(std::uint32_t limit) {
    limit_ = limit;
    callStart_.reset();
    accessesInCall_ = 0;
    writesInCall_.clear();
    failedInCall_ = false;
  }

  void Idle() { stream_.Advance(script_.ConsumeIntegralInRange<std::uint32_t>(0, 20)); }

  // The port whose number is selected, open and working.
  bool Usable(std::uint8_t number) const { return IsComNumber(number) && working_[number - 1U]; }

  int AccessesInCall() const { return accessesInCall_; }
  // Whether the port failed during the call, which ends its waits at once.
  bool FailedInCall() const { return failedInCall_; }
  const std::vector<std::vector<std::uint8_t>>& WritesInCall() const { return writesInCall_; }

  // Ticks from the call's start reading to now; 0 before it takes one.
  std::uint32_t CallTicks() const {
    return callStart_ ? TicksBetween(*callStart_, stream_.Now()) : 0;
  }

  std::uint16_t Open(std::uint8_t number) override {
    Require(IsComNumber(number), "only COM1 to COM4 are opened");
    const std::size_t index = number - 1U;
    if (!working_[index] && bases_[index] != 0) {
      // The device opened afresh: nothing of the one before reaches it.
      stream_.DropAll();
      lastWrite_.reset();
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

  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override {
    Access(number);
    Require(CallTicks() < limit_, "nothing is sent once the call's limit has passed");
    writesInCall_.emplace_back(bytes.begin(), bytes.end());
    if (script_.ConsumeIntegralInRange(0, 15) == 0) {
      working_[number - 1U] = false;
      failedInCall_ = true;
      return;
    }
    ++writeCount_;
    lastWrite_ = stream_.Now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      SendAnswers();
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

  SerialTime Now() const override {
    if (!callStart_) {
      callStart_ = stream_.Now();
    }
    return stream_.Time();
  }

  // Ticks since the last write that reached the port; nothing once opened afresh.
  std::optional<std::uint32_t> TicksSinceLastWrite() const {
    if (!lastWrite_) {
      return std::nullopt;
    }
    return TicksBetween(*lastWrite_, stream_.Now());
  }

 private:
  static std::uint32_t StartTick(FuzzedDataProvider& script) {
    return script.ConsumeBool()
               ? kTicksPerDay - 1 - script.ConsumeIntegralInRange<std::uint32_t>(0, 8)
               : script.ConsumeIntegralInRange<std::uint32_t>(0, kTicksPerDay - 1);
  }

  static bool IsComNumber(std::uint8_t number) { return number >= 1 && number <= 4; }

  void Access(std::uint8_t number) {
    ++accessesInCall_;
    Require(number == linkState.portNumber && IsComNumber(number),
            "only the selected port is used");
  }

  ReceivedByte Arbitrary() {
    return {script_.ConsumeIntegral<std::uint8_t>(), script_.ConsumeBool()};
  }

  // An echo or none; after an alarm's echo at the reset rate (an echo other
  // than 0xF0 with a framing error or break), the presence byte or none.
  void SendAnswers() {
    if (script_.ConsumeIntegralInRange(0, 7) == 0) {
      return;
    }
    const ReceivedByte echo = Arbitrary();
    stream_.Send({echo, writeCount_},
                 script_.ConsumeIntegralInRange<std::uint32_t>(0, kLongestDelay));
    const bool alarm = bitRate_ == kResetRate && echo.framingErrorOrBreak && echo.value != 0xF0;
    if (alarm && script_.ConsumeBool()) {
      stream_.Send({Arbitrary(), writeCount_},
                   script_.ConsumeIntegralInRange<std::uint32_t>(0, kLongestDelay));
    }
  }

  FuzzedDataProvider& script_;
  TimedStream stream_;
  std::array<std::uint16_t, 4> bases_{};
  std::array<bool, 4> working_{};
  std::uint32_t bitRate_ = 0;
  std::uint32_t writeCount_ = 0;
  std::optional<std::uint32_t> lastWrite_;

  std::uint32_t limit_ = 0;
  mutable std::optional<std::uint32_t> callStart_;
  int accessesInCall_ = 0;
  bool failedInCall_ = false;
  std::vector<std::vector<std::uint8_t>> writesInCall_;
};

ScriptedPorts* ports = nullptr;

// Whether a call had to send: nothing it could owe is younger than the patience.
bool MustSend(const std::optional<std::uint32_t>& sinceLastWrite) {
  return !sinceLastWrite || *sinceLastWrite >= kOwedAnswerPatienceTicks;
}

void RunReset(ScriptedPorts& model) {
  const bool usable = model.Usable(linkState.portNumber);
  const bool mustSend = MustSend(model.TicksSinceLastWrite());
  model.BeginCall(kResetLimit);
  const ResetResult result = TouchReset();
  Require(result <= NoComPort, "TouchReset gives one of its five codes");
  Require((result == NoComPort) == !usable, "code 4 exactly when there is no usable port");
  Require(usable || model.AccessesInCall() == 0, "without a usable port nothing is touched");
  Require(model.CallTicks() <= kResetLimit, "a reset ends within its limit");
  Require(result != ShortCircuit || model.CallTicks() == kResetLimit || model.FailedInCall(),
          "a reset gives up only once its limit has passed or its port has failed");
  Require(!usable || !mustSend || model.WritesInCall().size() == 1,
          "a reset sends unless an answer younger than the patience is owed");
}

void RunTransfer(ScriptedPorts& model, std::uint8_t value) {
  const bool usable = model.Usable(linkState.portNumber);
  const bool mustSend = MustSend(model.TicksSinceLastWrite());
  model.BeginCall(kTransferLimit);
  const std::uint8_t result = TouchTransfer(value);
  Require(usable || (model.AccessesInCall() == 0 && result == 0xFF),
          "without a usable port a transfer touches nothing and reads 0xFF");
  Require(model.CallTicks() <= kTransferLimit, "a transfer ends within its limit");
  const auto& writes = model.WritesInCall();
  Require(writes.size() <= 1, "a transfer sends at most one write");
  Require(!usable || !mustSend || writes.size() == 1,
          "a transfer sends unless an answer younger than the patience is owed");
  if (writes.empty()) {
    Require(result == 0xFF, "a transfer that sends nothing reads 0xFF");
    return;
  }
  std::vector<std::uint8_t> slots;
  for (int bit = 0; bit < 8; ++bit) {
    slots.push_back(((value >> bit) & 1) != 0 ? 0xFF : 0x00);
  }
  Require(writes[0] == slots, "the write holds the eight slot bytes, least significant bit first");
}

}  // namespace

SerialPorts& SystemSerialPorts() {
  return *ports;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The port lines of SelectPort are not what is looked at here.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output can be silenced");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider script(data, size);
  ScriptedPorts model(script);
  ports = &model;
  linkState = {};
  for (int call = 0; call < 32 && script.remaining_bytes() > 0; ++call) {
    switch (script.ConsumeIntegralInRange(0, 4)) {
      case 0:
        model.BeginCall(0);
        SelectPort(script.ConsumeIntegralInRange<std::uint8_t>(0, 5));
        break;
      case 1:
        RunReset(model);
        break;
      case 2:
        model.Idle();
        break;
      default:
        RunTransfer(model, script.ConsumeIntegral<std::uint8_t>());
        break;
    }
  }
  ports = nullptr;
  return 0;
}
