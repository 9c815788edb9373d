// The bytes on their way to a scripted serial port's reader, each arriving at
// a tick of its own, and the clock they arrive by, read as a tick count or as
// the serial seam's time (a tick is kTickDuration long, as the link counts
// it). A stream keeps its order: no byte arrives before the one ahead of it. A
// read that waits moves the clock on a tick at a time, so a wait costs no real
// time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "link/received_byte.h"
#include "link/serial_port.h"
#include "link/tick_count.h"

struct Arrival {
  ReceivedByte byte;
  std::uint32_t origin = 0;  // which write it answers, for whoever keeps count
};

class TimedStream {
 public:
  explicit TimedStream(std::uint32_t startTick) : startTick_(startTick % kTicksPerDay) {}

  // The tick count now: from startTick on, through midnight's return to 0.
  std::uint32_t Now() const {
    return static_cast<std::uint32_t>((startTick_ + elapsed_) % kTicksPerDay);
  }

  // The same moment on the seam's clock, which starts at its epoch.
  SerialTime Time() const {
    return SerialTime(static_cast<std::int64_t>(elapsed_) * kTickDuration);
  }

  void Advance(std::uint32_t ticks) { elapsed_ += ticks; }

  // Sends arrival on its way: it arrives delayTicks from now, or with the byte
  // ahead of it if that one is later.
  void Send(Arrival arrival, std::uint32_t delayTicks) {
    lastArrival_ = std::max(lastArrival_, elapsed_ + delayTicks);
    pending_.push_back({arrival, lastArrival_});
  }

  void DropArrived() {
    while (!pending_.empty() && pending_.front().tick <= elapsed_) {
      pending_.pop_front();
    }
  }

  void DropAll() { pending_.clear(); }

  // Up to count arrived bytes, waiting until there are count or the deadline
  // has come.
  std::vector<Arrival> Read(std::size_t count, SerialTime deadline) {
    std::vector<Arrival> taken;
    for (std::uint32_t waited = 0;; ++waited) {
      while (taken.size() < count && !pending_.empty() && pending_.front().tick <= elapsed_) {
        taken.push_back(pending_.front().arrival);
        pending_.pop_front();
      }
      if (taken.size() == count || Time() >= deadline) {
        return taken;
      }
      if (waited > kRunawayTicks) {
        std::fprintf(stderr, "TimedStream: a read that waits for ever\n");
        std::abort();
      }
      ++elapsed_;
    }
  }

 private:
  // Far more than any limit of the link; more is a wait that does not end.
  static constexpr std::uint32_t kRunawayTicks = 1000;

  struct Pending {
    Arrival arrival;
    std::uint64_t tick;
  };

  std::uint32_t startTick_;
  std::uint64_t elapsed_ = 0;
  std::uint64_t lastArrival_ = 0;
  std::deque<Pending> pending_;
};
