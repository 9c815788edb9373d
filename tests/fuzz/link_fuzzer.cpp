// The link against a UART whose echoes are arbitrary: any number of bytes for
// each byte sent, any values, framing error, break and overrun flags, any
// delays, any COM table, any tick rate and a start anywhere in the day, near
// midnight included; or no UART at all behind the table's word. TouchReset must give one of its
// five codes, no port outside the table is touched, the slots of a byte never overlap, and no wait
// for an echo polls on once the tick count shows its limit, nor gives up before.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "link/link.h"
#include "link/platform.h"
#include "link/uart_registers.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/echo_queue.h"

namespace {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint32_t kResetLimit = 2;
constexpr std::uint32_t kTransferLimit = 3;
// Far more polls than any call needs with the delays below; more is a wait
// that does not end.
constexpr long kRunawayPolls = 1'000'000;
constexpr std::uint8_t kOpenBus = 0xFF;

// One 8250 as the fuzzer's data scripts it, and the watch over one call of the
// link at a time.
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
    } else if ((now + kTicksPerDay - *callStart_) % kTicksPerDay >= limit_) {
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
  return number >= 1 && number <= 4 && model.comTable[number - 1U] != 0;
}

void RunReset(ScriptedUart& model) {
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

void RunTransfer(ScriptedUart& model, std::uint8_t value) {
  model.BeginCall(kTransferLimit);
  const std::uint8_t result = TouchTransfer(value);
  Require(UsablePort(model) || (model.AccessesInCall() == 0 && result == 0xFF),
          "without a usable port a transfer touches nothing and reads 0xFF");
  Require(!model.SlotUnread() || model.Expired(),
          "a transfer gives up only once its limit has passed");
}

}  // namespace

void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  uartModel->Write(base, offset, value);
}
std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  return uartModel->Read(base, offset);
}
std::uint16_t ReadComPortBase(std::uint8_t number) {
  Require(number >= 1 && number <= 4, "the COM table is asked only for COM1 to COM4");
  return uartModel->comTable[number - 1U];
}
std::uint32_t ReadTickCount() {
  return uartModel->Tick();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The port lines of SelectPort are not what is looked at here.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr, "standard output can be silenced");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider script(data, size);
  ScriptedUart model(script);
  uartModel = &model;
  linkState = {};
  for (int call = 0; call < 24 && script.remaining_bytes() > 0; ++call) {
    switch (script.ConsumeIntegralInRange(0, 2)) {
      case 0:
        model.BeginCall(0);
        SelectPort(script.ConsumeIntegral<std::uint8_t>());
        break;
      case 1:
        RunReset(model);
        break;
      default:
        RunTransfer(model, script.ConsumeIntegral<std::uint8_t>());
        break;
    }
  }
  uartModel = nullptr;
  return 0;
}
