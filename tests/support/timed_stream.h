// The bytes on their way to a scripted serial port's reader, each arriving at
// a moment of its own, and the clock they arrive by: the serial seam's, which
// moves on only while a read waits or when told to. So a wait costs no real
// time, and a read ends exactly when its bytes are there or its deadline has
// come. A stream keeps its order: no byte arrives before the one ahead of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "link/received_byte.h"
#include "link/serial_port.h"

struct Arrival {
  ReceivedByte byte;
  std::uint32_t origin = 0;  // which write it answers, for whoever keeps count
};

class TimedStream {
 public:
  using Duration = SerialClock::duration;

  SerialTime Now() const { return now_; }

  void Advance(Duration time) { now_ += time; }

  // Sends arrival on its way: it arrives delay from now, or with the byte
  // ahead of it if that one is later. A byte sent atDeadline arrives as the
  // read that waits for it reaches its deadline, neither before nor after.
  void Send(Arrival arrival, Duration delay, bool atDeadline = false) {
    lastArrival_ = std::max(lastArrival_, now_ + delay);
    pending_.push_back({arrival, lastArrival_, atDeadline});
  }

  // What has arrived and waits for a read; a byte that arrives at a read's
  // deadline has not.
  void DropArrived() {
    while (!pending_.empty() && !pending_.front().atDeadline && pending_.front().time <= now_) {
      pending_.pop_front();
    }
  }

  void DropAll() { pending_.clear(); }

  // Up to count arrived bytes, waiting until there are count or the deadline
  // has come.
  std::vector<Arrival> Read(std::size_t count, SerialTime deadline) {
    std::vector<Arrival> taken;
    for (;;) {
      while (taken.size() < count && !pending_.empty() && Arrived(pending_.front(), deadline)) {
        taken.push_back(pending_.front().arrival);
        pending_.pop_front();
      }
      if (taken.size() == count || now_ >= deadline) {
        return taken;
      }
      // On to the next arrival, or to the deadline.
      const bool next = !pending_.empty() && !pending_.front().atDeadline;
      now_ = next ? std::clamp(pending_.front().time, now_, deadline) : deadline;
    }
  }

 private:
  struct Pending {
    Arrival arrival;
    SerialTime time;
    bool atDeadline;
  };

  // Whether pending has arrived for a read that waits until deadline.
  bool Arrived(const Pending& pending, SerialTime deadline) const {
    return pending.atDeadline ? now_ >= deadline : pending.time <= now_;
  }

  SerialTime now_{};
  SerialTime lastArrival_{};
  std::deque<Pending> pending_;
};
