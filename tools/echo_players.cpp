#include "tools/echo_players.h"

#include <cstdio>

#include "sim/frame.h"

namespace owsim {

namespace {

// The pseudo-terminal's round trip, which a real line does not have (see LinePacer).
constexpr Nanoseconds kPseudoTerminalDelay = 100 * sim::kMicrosecond;

}  // namespace

PassivePlayer::PassivePlayer(sim::SerialLine& line, bool paced) : line_(line) {
  if (paced) {
    pacer_.emplace(kPseudoTerminalDelay);
  }
}

void PassivePlayer::Play(std::span<const std::uint8_t> bytes, Nanoseconds arrival,
                         Nanoseconds bitTime, std::vector<TimedAnswer>& answers) {
  for (const std::uint8_t byte : bytes) {
    const Nanoseconds ready = EchoReady(arrival, bitTime);
    for (const sim::ReceivedByte& received : line_.Exchange(byte, bitTime)) {
      if ((received.framingError || received.breakSeen) && !warnedMarks_) {
        warnedMarks_ = true;
        std::fprintf(stderr,
                     "owsim: the line showed a framing error or break, which a pseudo-terminal "
                     "cannot carry; the byte goes back without it\n");
      }
      answers.push_back(TimedAnswer{ready, received.data});
    }
  }
}

Nanoseconds PassivePlayer::EchoReady(Nanoseconds arrival, Nanoseconds bitTime) {
  if (!pacer_) {
    FollowRealTime(arrival);
    return arrival;
  }
  const LinePacer::Frame frame = pacer_->Place(arrival, sim::kFrameBits * bitTime);
  FollowRealTime(frame.start);
  return frame.end;
}

// The model's time moves on by the real time between the starts of two
// frames.
void PassivePlayer::FollowRealTime(Nanoseconds now) {
  line_.Idle(clock_.IdleBefore(now, line_.Now()));
  clock_.Anchor(now, line_.Now());
}

// Paced, the model keeps one anchor: its time runs with the real line's,
// and stands later only while the line or the chip is still busy with what
// came before. Unpaced it runs ahead of the real time, and the gaps between
// reads count from where it stands.
void ChipPlayer::Play(std::span<const std::uint8_t> bytes, Nanoseconds arrival, Nanoseconds bitTime,
                      std::vector<TimedAnswer>& answers) {
  const Nanoseconds setOut = paced_ ? arrival - kPseudoTerminalDelay : arrival;
  line_.Idle(clock_.IdleBefore(setOut, line_.Now()));
  if (!paced_ || !clock_.Anchored()) {
    clock_.Anchor(setOut, line_.Now());
  }
  for (const std::uint8_t byte : bytes) {
    line_.Send(byte, bitTime);
  }
  for (const sim::ChipReply& reply : line_.Settle()) {
    answers.push_back(TimedAnswer{paced_ ? clock_.RealTime(reply.at) : arrival, reply.data});
  }
}

bool ChipPlayer::OnOpened() {
  line_.PowerUp();
  return true;
}

}  // namespace owsim
