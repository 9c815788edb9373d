#include "process/termination.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

struct Entry {
  std::atomic<TerminationAction> action{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<unsigned long> order{0};  // larger for later registrations
};

static_assert(std::atomic<TerminationAction>::is_always_lock_free &&
                  std::atomic<void*>::is_always_lock_free &&
                  std::atomic<unsigned long>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

std::array<Entry, kMaxTerminationActions> entries;
std::atomic<unsigned long> registrations{0};

// The entry registered last among those still waiting, or nullptr.
Entry* LatestWaiting() {
  Entry* latest = nullptr;
  for (Entry& entry : entries) {
    if (entry.action.load() != nullptr &&
        (latest == nullptr || entry.order.load() > latest->order.load())) {
      latest = &entry;
    }
  }
  return latest;
}

// Each entry is taken out of the table before its action runs, so that an
// action never runs twice, even when a signal comes during the exit's run.
void RunActions() {
  for (Entry* entry = LatestWaiting(); entry != nullptr; entry = LatestWaiting()) {
    void* context = entry->context.load();
    const TerminationAction action = entry->action.exchange(nullptr);
    if (action != nullptr) {
      action(context);
    }
  }
}

void EndWithDefaultAction(int signal);

// Runs the actions, then lets the signal's default action end the process.
void EndProcess(int signal) {
  RunActions();
  EndWithDefaultAction(signal);
}

#if defined(_WIN32)
// Ctrl-C raises SIGINT, Ctrl-Break SIGBREAK.
constexpr std::array kTerminatingSignals{SIGINT, SIGTERM, SIGBREAK};
constexpr DWORD kHoldPollMilliseconds = 1;

// The thread that runs the actions and ends the process; 0, which is no
// thread's id, until one does.
std::atomic<DWORD> endingThread{0};
// A signal raised while its own thread held signals off: it ends the process
// once that thread lets go.
std::atomic<int> keptSignal{0};
std::atomic<int> holds{0};
std::atomic<DWORD> holdingThread{0};

[[noreturn]] void StopForGood() {
  for (;;) {
    Sleep(INFINITE);
  }
}

bool AnotherThreadEnds() {
  const DWORD ending = endingThread.load();
  return ending != 0 && ending != GetCurrentThreadId();
}

bool HeldByThisThread() {
  return holds.load() > 0 && holdingThread.load() == GetCurrentThreadId();
}

// A thread that holds signals off goes on: the end waits for it.
void StopIfAnotherThreadEnds() {
  if (AnotherThreadEnds() && !HeldByThisThread()) {
    StopForGood();
  }
}

// Makes this thread the one that ends the process, unless one already is:
// another one stops this one, unless this one holds signals off. False when
// this thread already was the one, or holds signals off from the other.
bool ClaimEnding() {
  DWORD none = 0;
  if (endingThread.compare_exchange_strong(none, GetCurrentThreadId())) {
    return true;
  }
  StopIfAnotherThreadEnds();
  return false;
}

void WaitForHolds() {
  while (holds.load() > 0) {
    Sleep(kHoldPollMilliseconds);
  }
}

// Runs on the console handler's thread for Ctrl-C and Ctrl-Break, on the
// raising thread for raise().
void EndOnSignal(int signal) {
  // The C runtime has put the default back, which would end the process at
  // once: a second Ctrl-C comes here too, and stops.
  std::signal(signal, EndOnSignal);
  if (!ClaimEnding() || HeldByThisThread()) {
    keptSignal.store(signal);
    return;
  }
  WaitForHolds();
  EndProcess(signal);
}

void EndWithDefaultAction(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void EndWithKeptSignal() {
  const int kept = keptSignal.exchange(0);
  if (kept != 0 && !AnotherThreadEnds()) {
    EndProcess(kept);
  }
}

// A signal that the program was started with ignored stays ignored, and one
// that something else handles stays its.
void CatchSignal(int signal) {
  const auto previous = std::signal(signal, EndOnSignal);
  if (previous != SIG_ERR && previous != SIG_DFL) {
    std::signal(signal, previous);
  }
}

void RunActionsAtExit() {
  ClaimEnding();
  RunActions();
  EndWithKeptSignal();
}
#else
constexpr std::array kTerminatingSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

// A signal handler interrupts the program's one thread: no other thread goes
// on meanwhile.
void StopIfAnotherThreadEnds() {}

sigset_t TerminatingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminatingSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

// The handler's own signal is let through at once, so that the process ends
// by it even when another terminating signal is waiting, blocked meanwhile.
void EndWithDefaultAction(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  std::raise(signal);
}

// A signal that the program was started with ignored (nohup, a background
// job) stays ignored, and one that something else handles (a profiler's
// SIGPROF) stays its. While one handler runs, the other terminating signals
// wait, so that no second handler cuts the actions short.
void CatchSignal(int signal) {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction handling {};
  handling.sa_handler = EndProcess;
  handling.sa_mask = TerminatingSignalSet();
  sigaction(signal, &handling, nullptr);
}

// A terminating signal that comes while the exit runs the actions waits until
// they are done, so that it cuts none short; it then ends the process.
void RunActionsAtExit() {
  const TerminationHold hold;
  RunActions();
}
#endif

void InstallOnce() {
  static const bool installed = [] {
    for (const int signal : kTerminatingSignals) {
      CatchSignal(signal);
    }
    return std::atexit(RunActionsAtExit) == 0;
  }();
  static_cast<void>(installed);
}

}  // namespace

bool AddTerminationAction(TerminationAction action, void* context) {
  StopIfAnotherThreadEnds();
  InstallOnce();
  for (Entry& entry : entries) {
    if (entry.action.load() == nullptr) {
      // The action is stored last: until then a signal handler skips the entry.
      entry.context.store(context);
      entry.order.store(++registrations);
      entry.action.store(action);
      return true;
    }
  }
  return false;
}

// cppcheck-suppress constParameter ; a pointer to a function has no const form
void RemoveTerminationAction(TerminationAction action, const void* context) {
  StopIfAnotherThreadEnds();
  for (Entry& entry : entries) {
    if (entry.action.load() == action && entry.context.load() == context) {
      entry.action.store(nullptr);
      return;
    }
  }
}

#if defined(_WIN32)
// A first hold that another thread's end overtook is given back before this
// thread stops, so that the end does not wait for it.
TerminationHold::TerminationHold() {
  StopIfAnotherThreadEnds();
  const bool first = !HeldByThisThread();
  holdingThread.store(GetCurrentThreadId());
  holds.fetch_add(1);
  if (first && AnotherThreadEnds()) {
    holds.fetch_sub(1);
    StopForGood();
  }
}

TerminationHold::~TerminationHold() {
  if (holds.fetch_sub(1) == 1) {
    EndWithKeptSignal();
  }
}

bool TerminationWaiting() {
  return AnotherThreadEnds() || keptSignal.load() != 0;
}
#else
TerminationHold::TerminationHold() {
  const sigset_t terminating = TerminatingSignalSet();
  sigprocmask(SIG_BLOCK, &terminating, &previous_);
}

TerminationHold::~TerminationHold() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

bool TerminationWaiting() {
  sigset_t pending;
  sigpending(&pending);
  return std::ranges::any_of(kTerminatingSignals,
                             [&pending](int signal) { return sigismember(&pending, signal) == 1; });
}
#endif
