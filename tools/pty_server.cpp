#include "tools/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platforms/stream/termios/line_settings.h"
#include "tools/system_error.h"

namespace owsim {

namespace {

// How quickly the wait for an echo's due time learns to end early: by a
// quarter of a shorter overshoot, by a thirty-second of a longer one. At most
// this early, so that a stall of the system does not turn into spinning.
constexpr Nanoseconds kLeadFallDivisor = 4;
constexpr Nanoseconds kLeadRiseDivisor = 32;
constexpr Nanoseconds kMostWakeLead = 100 * sim::kMicrosecond;
// No more input is taken while this many echoes are held: a real line would
// keep the program waiting, and owsim keeps no backlog of its own.
constexpr std::size_t kMostHeld = 4096;

Nanoseconds MonotonicNow() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    ThrowSystemError("clock_gettime");
  }
  return Nanoseconds{now.tv_sec} * sim::kSecond + now.tv_nsec;
}

timespec Timespec(Nanoseconds duration) {
  const Nanoseconds positive = duration > 0 ? duration : 0;
  return timespec{static_cast<time_t>(positive / sim::kSecond),
                  static_cast<long>(positive % sim::kSecond)};
}

bool Retry(int error) {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

PseudoTerminal::PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (master_.get() < 0) {
    ThrowSystemError("posix_openpt");
  }
  if (grantpt(master_.get()) != 0 || unlockpt(master_.get()) != 0) {
    ThrowSystemError("unlockpt");
  }
  std::array<char, 128> name{};
  if (const int error = ptsname_r(master_.get(), name.data(), name.size()); error != 0) {
    errno = error;
    ThrowSystemError("ptsname_r");
  }
  slavePath_ = name.data();
  if (const int error = OpenSlave(); error != 0) {
    errno = error;
    ThrowSystemError(slavePath_);
  }
  // Until a program sets the line up, nothing the model sends may be echoed
  // back to it by the slave's own line discipline.
  termios settings{};
  if (tcgetattr(slave_.get(), &settings) != 0) {
    ThrowSystemError("tcgetattr");
  }
  cfmakeraw(&settings);
  if (tcsetattr(slave_.get(), TCSANOW, &settings) != 0) {
    ThrowSystemError("tcsetattr");
  }
  const int flags = fcntl(master_.get(), F_GETFL);
  if (flags < 0 || fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    ThrowSystemError("fcntl");
  }
  watch_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch_.get() < 0 ||
      inotify_add_watch(watch_.get(), slavePath_.c_str(), IN_OPEN | IN_CLOSE_WRITE) < 0) {
    ThrowSystemError("inotify");
  }
}

// Read-only, so that owsim's own closes are not among those it watches for;
// its own opens are counted, to be told from a program's.
int PseudoTerminal::OpenSlave() {
  slave_.Reset(open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (slave_.get() < 0) {
    return errno;
  }
  if (watch_.IsOpen()) {
    ++ownOpens_;
  }
  return 0;
}

int PseudoTerminal::TakeWatchEvents(bool& opened) {
  std::array<char, 4096> events{};
  bool closed = false;
  for (ssize_t length; (length = read(watch_.get(), events.data(), events.size())) > 0;) {
    for (ssize_t at = 0; at < length;) {
      inotify_event event{};
      std::memcpy(&event, events.data() + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_OPEN) != 0) {
        opened = opened || ownOpens_ == 0;
        ownOpens_ = ownOpens_ > 0 ? ownOpens_ - 1 : 0;
      }
      closed = closed || (event.mask & IN_CLOSE_WRITE) != 0;
    }
  }
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    return errno;
  }
  return closed ? ReleaseAbandonedClaim() : 0;
}

// Only a hang-up of the master tells that no program has the slave open any
// more, and only once owsim's own descriptor is closed too. The claim is
// lifted before, so that owsim can open the slave again; it is put back when
// a program turns out to be still there.
int PseudoTerminal::ReleaseAbandonedClaim() {
  int claimed = 0;
  if (ioctl(slave_.get(), TIOCGEXCL, &claimed) != 0) {
    return errno;
  }
  if (claimed == 0) {
    return 0;
  }
  if (ioctl(slave_.get(), TIOCNXCL) != 0) {
    return errno;
  }
  slave_.Reset(-1);
  pollfd hangUp{master_.get(), 0, 0};
  if (poll(&hangUp, 1, 0) < 0) {
    return errno;
  }
  if (const int error = OpenSlave(); error != 0) {
    return error;
  }
  const bool abandoned = (hangUp.revents & POLLHUP) != 0;
  if (!abandoned && ioctl(slave_.get(), TIOCEXCL) != 0) {
    return errno;
  }
  return 0;
}

PtyServer::PtyServer(PseudoTerminal& terminal, EchoPlayer& player, Nanoseconds latency)
    : terminal_(terminal), master_(terminal.master()), player_(player), latency_(latency) {}

int PtyServer::Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop) {
  for (;;) {
    const Nanoseconds now = MonotonicNow();
    if (const int error = ReleaseDue(now); error != 0) {
      return error;
    }
    const bool stopping = stop != 0;
    if (stopping && held_.empty()) {
      return 0;
    }
    if (const int error = WaitAndServe(!stopping, waitMask); error != 0) {
      return error;
    }
  }
}

// Waits for input (unless told not to take any, or too many echoes are
// held), for a program opening or closing the slave, for the next echo to
// fall due or for a signal, and handles what came: the opening before the
// input, which the program can only have written after it.
int PtyServer::WaitAndServe(bool takeInput, const sigset_t& waitMask) {
  const bool input = takeInput && held_.size() < kMostHeld;
  std::array<pollfd, 2> watched{pollfd{input ? master_ : -1, POLLIN, 0},
                                pollfd{terminal_.watch(), POLLIN, 0}};
  const Nanoseconds wakeAt = held_.empty() ? 0 : held_.front().due - wakeLead_;
  // From the clock as it is now: sending the echoes that were due took time.
  const Nanoseconds wait = wakeAt - MonotonicNow();
  const timespec untilWake = Timespec(wait);
  const int ready =
      ppoll(watched.data(), watched.size(), held_.empty() ? nullptr : &untilWake, &waitMask);
  if (ready < 0) {
    return errno == EINTR ? 0 : errno;
  }
  if (ready == 0) {
    if (wait > 0) {
      LearnWakeLead(MonotonicNow() - wakeAt);
    }
    while (MonotonicNow() < held_.front().due) {
    }
    return 0;
  }
  int error = 0;
  if (watched[1].revents != 0) {
    error = TakeWatchEvents();
  }
  if (error == 0 && watched[0].revents != 0) {
    error = ReadInput();
  }
  return error;
}

int PtyServer::TakeWatchEvents() {
  bool opened = false;
  const int error = terminal_.TakeWatchEvents(opened);
  if (opened && player_.OnOpened()) {
    held_.clear();
  }
  return error;
}

// A timed wait ends some time after it was asked to, even without timer
// slack: tens of microseconds on a virtual machine, where every paced echo
// would go back that much late. So the wait for the next echo is made to end
// early by the shorter overshoots seen lately (the lead follows them down
// quickly and up slowly), and what is left of it is waited out on the clock.
void PtyServer::LearnWakeLead(Nanoseconds overshoot) {
  const Nanoseconds change = overshoot - wakeLead_;
  wakeLead_ += change < 0 ? change / kLeadFallDivisor : change / kLeadRiseDivisor;
  wakeLead_ = std::clamp<Nanoseconds>(wakeLead_, 0, kMostWakeLead);
}

// The slave's rate as the program set it, custom rates included: read once
// for all the bytes that one read takes, which the program wrote before it.
int PtyServer::ReadInput() {
  std::array<std::uint8_t, 256> buffer{};
  const ssize_t count = read(master_, buffer.data(), buffer.size());
  if (count < 0) {
    return Retry(errno) ? 0 : errno;
  }
  const Nanoseconds arrival = MonotonicNow();
  std::uint32_t rate = 0;
  if (const int error = termios_platform::ReadOutputRate(master_, rate); error != 0) {
    return error;
  }
  if (rate == 0) {
    return 0;  // B0: the program has hung the line up; nothing goes out
  }
  const Nanoseconds bitTime = (sim::kSecond + rate / 2) / rate;  // to the nearest nanosecond
  played_.clear();
  player_.Play(std::span(buffer.data(), static_cast<std::size_t>(count)), arrival, bitTime,
               played_);
  for (const TimedAnswer& answer : played_) {
    held_.push_back(TimedAnswer{LatencyTimerExpiry(answer.due, latency_), answer.data});
  }
  return 0;
}

// Everything due by now, in one write: a converter's burst, or the echoes of
// a line that has fallen behind.
int PtyServer::ReleaseDue(Nanoseconds now) {
  std::vector<std::uint8_t> burst;
  while (!held_.empty() && held_.front().due <= now) {
    burst.push_back(held_.front().data);
    held_.pop_front();
  }
  return burst.empty() ? 0 : SendEcho(burst);
}

int PtyServer::SendEcho(const std::vector<std::uint8_t>& echo) {
  std::size_t sent = 0;
  while (sent < echo.size()) {
    const ssize_t count = write(master_, echo.data() + sent, echo.size() - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!warnedFull_) {
        warnedFull_ = true;
        std::fprintf(stderr, "owsim: the program does not read its input; echoes are dropped\n");
      }
      return 0;
    }
    return count < 0 ? errno : EIO;
  }
  return 0;
}

}  // namespace owsim
