// An active adapter's line-driver chip: the byte protocol that a host speaks
// to it over a serial line, played on the bus through the chip's own pins
// (chip_pins.h). Command and data mode, the timing byte after power-up or a
// master reset, the function and configuration commands, the search
// accelerator, and the one byte it holds while it works on the one before
// (a further byte that arrives meanwhile is lost). A byte framed at another
// rate than the chip's is a framing error, so a master reset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/chip_pins.h"
#include "sim/time.h"

namespace sim {

// A reply as the host gets it: when its frame, at the chip's rate, has ended.
struct ChipReply {
  std::uint8_t data = 0;
  Nanoseconds at = 0;

  bool operator==(const ChipReply&) const = default;
};

class ActiveAdapter final : private StepListener {
 public:
  // At power-up.
  ActiveAdapter() { MasterReset(); }
  ActiveAdapter(const ActiveAdapter&) = delete;
  ActiveAdapter& operator=(const ActiveAdapter&) = delete;

  // For the bus to connect.
  ChipPins& pins() { return pins_; }

  // Power-up, or a master reset (the same state): 9600 bit/s, command mode,
  // regular speed, every parameter at its default, waiting for the timing
  // byte; the byte held and the work under way are dropped.
  void MasterReset();
  // A byte whose frame, at the given bit time, has just reached the chip.
  // The bus must then be refreshed.
  void Receive(std::uint8_t byte, Nanoseconds bitTime, Nanoseconds now);
  // The replies made since the last call, in order.
  std::vector<ChipReply> TakeReplies();
  // One bit at the chip's serial rate.
  Nanoseconds BitTime() const;

 private:
  enum class Work : std::uint8_t { kNone, kReset, kDataByte, kSearchByte, kBit, kPulse, kPullUp };

  void OnStepDone(std::uint8_t found, Nanoseconds now) override;
  void Begin(std::uint8_t byte, Nanoseconds now);
  void InDataMode(std::uint8_t byte, Nanoseconds now);
  void Command(std::uint8_t byte, Nanoseconds now);
  void Configure(std::uint8_t byte, Nanoseconds now);
  void PulseFunction(std::uint8_t byte, Nanoseconds now);
  void StartByte(std::uint8_t byte, Nanoseconds now);
  void NextSlot(Nanoseconds now);
  void OnSlotDone(bool bit, Nanoseconds now);
  void TakeSearchBit(bool bit);
  void Finish(Nanoseconds now);
  void Reply(std::uint8_t data, Nanoseconds now);
  bool AtOwnRate(Nanoseconds bitTime) const;
  bool Pulsing() const { return work_ == Work::kPulse || work_ == Work::kPullUp; }
  SlotTiming Slots() const;
  Nanoseconds StrongPullUp() const;
  Nanoseconds ProgrammingPulse() const;

  ChipPins pins_{*this};
  std::array<std::uint8_t, 8> parameters_{};
  bool awaitingTiming_ = true;
  bool dataMode_ = false;
  bool escaped_ = false;  // a data-mode 0xE3, waiting for the byte that says what it meant
  bool accelerator_ = false;
  std::uint8_t speed_ = 0;
  std::optional<std::uint8_t> held_;
  Work work_ = Work::kNone;
  std::uint8_t byte_ = 0;  // the byte worked on
  int slot_ = 0;
  std::uint8_t reply_ = 0;
  bool idBit_ = false;      // the search's first read of a ROM bit
  bool direction_ = false;  // the search's direction for that bit
  Nanoseconds txFree_ = 0;
  std::vector<ChipReply> replies_;
};

}  // namespace sim
