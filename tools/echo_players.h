// What plays the bytes a program writes to owsim's terminal on the model's
// bus, and when each answer is ready on the monotonic clock: the passive
// adapter, which echoes every frame, or an active adapter's chip, which
// replies by its protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/active_line.h"
#include "sim/serial_line.h"
#include "tools/line_pacer.h"

namespace owsim {

struct TimedAnswer {
  Nanoseconds due;  // when it may go back
  std::uint8_t data;
};

class EchoPlayer {
 public:
  EchoPlayer() = default;
  EchoPlayer(const EchoPlayer&) = delete;
  EchoPlayer& operator=(const EchoPlayer&) = delete;
  virtual ~EchoPlayer() = default;

  // Plays the bytes that one read took off the terminal, which arrived at
  // `arrival` with the terminal set to `bitTime`, and appends what goes back.
  virtual void Play(std::span<const std::uint8_t> bytes, Nanoseconds arrival, Nanoseconds bitTime,
                    std::vector<TimedAnswer>& answers) = 0;
  // A program has opened the terminal. True when the answers still held
  // for whoever had it before are void.
  virtual bool OnOpened() { return false; }
};

// Unpaced, an echo is ready as soon as its byte is there. Paced, the model
// starts each frame when the real line does, so that a trace shows each
// frame at the time the line carried it, and the echo is ready when the
// frame ends.
class PassivePlayer final : public EchoPlayer {
 public:
  PassivePlayer(sim::SerialLine& line, bool paced);

  void Play(std::span<const std::uint8_t> bytes, Nanoseconds arrival, Nanoseconds bitTime,
            std::vector<TimedAnswer>& answers) override;

 private:
  Nanoseconds EchoReady(Nanoseconds arrival, Nanoseconds bitTime);
  void FollowRealTime(Nanoseconds now);

  sim::SerialLine& line_;
  std::optional<LinePacer> pacer_;
  ModelClock clock_;
  bool warnedMarks_ = false;
};

// The opening of the terminal by a program is the chip's power-up, since a
// pseudo-terminal carries no break. Unpaced, a reply is ready as soon as the
// bytes that it answers are there. Paced, the model keeps to the real line:
// the host's frames at their rate, the bus work of each byte at the chip's
// timing and its reply's frame at the chip's rate.
class ChipPlayer final : public EchoPlayer {
 public:
  ChipPlayer(sim::ActiveLine& line, bool paced) : line_(line), paced_(paced) {}

  void Play(std::span<const std::uint8_t> bytes, Nanoseconds arrival, Nanoseconds bitTime,
            std::vector<TimedAnswer>& answers) override;
  bool OnOpened() override;

 private:
  sim::ActiveLine& line_;
  bool paced_;
  ModelClock clock_;
};

}  // namespace owsim
