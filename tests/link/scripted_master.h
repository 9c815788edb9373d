// A bus master whose answers a test scripts: it records each call that the
// link core makes of it and answers each reset and each block as told.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/bus_master.h"
#include "link/link.h"

class ScriptedMaster final : public BusMaster {
 public:
  // The ports that open, COM1 to COM4, by base address; 0 is absent.
  std::array<std::uint16_t, 4> bases{0x3F8, 0x2F8, 0, 0};
  // What comes back for a reset: by default a device's presence.
  std::function<ResetAnswer()> answerReset = [] { return ResetAnswer{ReceivedByte{0xE0, false}}; };
  // What the bus shows for a block: replaces the bytes sent by what came
  // back and gives how many got their echoes. By default every byte comes
  // back as it was sent.
  std::function<std::size_t(std::span<std::uint8_t>)> answerBlock =
      [](std::span<std::uint8_t> bytes) { return bytes.size(); };
  // What the bus shows for single slots: replaces each slot sent (1 or 0) by
  // the bit read and gives how many came back. By default as sent.
  std::function<std::size_t(std::span<std::uint8_t>)> answerSlots =
      [](std::span<std::uint8_t> slots) { return slots.size(); };
  // Whether queued transactions wait to share a round trip, as on an active
  // adapter; each such round trip is recorded ahead of its transactions.
  bool carriesSeveral = false;
  // "open 2", "reset 2 at 2F8, 2 ticks", "block 2 at 2F8: CC F0, 3 ticks a byte",
  // "slots 2 at 2F8: 1 1, 3 ticks", "round trip of 2", in order.
  std::vector<std::string> calls;

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  ResetAnswer Reset(UsableComPort port, std::uint32_t limitTicks) override;
  std::size_t Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                       std::uint32_t byteLimitTicks) override;
  std::size_t ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                            std::uint32_t limitTicks) override;
  void Transact(UsableComPort port, std::span<Transaction> transactions,
                std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) override;
  bool CarriesSeveral() const override { return carriesSeveral; }

  // The port fails (a converter pulled out): absent until opened again.
  void Fail(std::uint8_t number) { open_.at(number - 1U) = false; }

 private:
  std::array<bool, 4> open_{};
};

// The link on master, freshly started, with COM2 selected and nothing
// recorded yet.
void SelectComTwoOn(ScriptedMaster& master);

// The bytes as "CC F0 00".
std::string HexBytes(std::span<const std::uint8_t> bytes);

// One transaction of bytes as they stand (no ROM command added), run at
// once: each byte is replaced with the one the bus showed.
inline void RunTransaction(std::span<std::uint8_t> bytes) {
  QueueTransaction(bytes, bytes);
  AwaitTransactions();
}
