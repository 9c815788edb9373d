// The transmit half of an 8250: a holding register and a shift register that
// puts one frame at a time on the TX pin, at the bit rate in force when the
// frame starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/frame.h"
#include "sim/line_ends.h"
#include "sim/time.h"

namespace sim {

class Transmitter final : public LineDriver {
 public:
  explicit Transmitter(const LineSettings& settings) : settings_(settings) {}

  // THR write: the frame starts at once when nothing is on the wire, otherwise
  // the byte waits in the holding register (a second write replaces it).
  void Write(std::uint8_t byte, Nanoseconds now);
  // LCR bit 6: holds TX low while set, whatever the shift register does.
  void SetBreak(bool on) { break_ = on; }

  bool HoldingEmpty() const { return !holding_.has_value(); }  // THRE
  bool Empty() const { return HoldingEmpty() && !shifting_; }  // TEMT
  bool Low() const override { return break_ || frameLow_; }

  Nanoseconds NextEvent() const override { return next_; }
  void Fire(Nanoseconds now) override;

 private:
  // At most one level change a bit, plus the frame's end.
  static constexpr std::size_t kMaxChanges = kFrameBits + 1;

  void StartFrame(std::uint8_t byte, Nanoseconds now);
  void ScheduleNext();

  const LineSettings& settings_;
  std::optional<std::uint8_t> holding_;
  bool shifting_ = false;
  bool frameLow_ = false;
  bool break_ = false;
  std::array<Nanoseconds, kMaxChanges> changes_{};  // level changes, then the frame's end
  std::size_t changeCount_ = 0;
  std::size_t nextChange_ = 0;
  Nanoseconds next_ = kNever;
};

}  // namespace sim
