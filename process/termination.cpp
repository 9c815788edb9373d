#include "process/termination.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>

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

// Runs the actions, then lets the signal's default action end the process.
// POSIX blocks the signal while its handler runs, so the raised signal is
// delivered as the handler returns; elsewhere it ends the process at once.
void EndOnSignal(int signal) {
  RunActions();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#if defined(_WIN32)
// Ctrl-C raises SIGINT, Ctrl-Break SIGBREAK.
constexpr std::array kTerminatingSignals{SIGINT, SIGTERM, SIGBREAK};

// A signal that the program was started with ignored stays ignored.
void CatchSignal(int signal) {
  if (std::signal(signal, EndOnSignal) == SIG_IGN) {
    std::signal(signal, SIG_IGN);
  }
}

void RunActionsAtExit() {
  RunActions();
}
#else
constexpr std::array kTerminatingSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t TerminatingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminatingSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

// A signal that the program was started with ignored (nohup, a background
// job) stays ignored. While one handler runs, the other terminating signals
// wait, so that no second handler cuts the actions short.
void CatchSignal(int signal) {
  struct sigaction handling {};
  handling.sa_handler = EndOnSignal;
  handling.sa_mask = TerminatingSignalSet();
  struct sigaction previous {};
  sigaction(signal, &handling, &previous);
  if (previous.sa_handler == SIG_IGN) {
    sigaction(signal, &previous, nullptr);
  }
}

// A terminating signal that comes while the exit runs the actions waits until
// they are done, so that it cuts none short; it then ends the process.
void RunActionsAtExit() {
  const sigset_t terminating = TerminatingSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &terminating, &previous);
  RunActions();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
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
  for (Entry& entry : entries) {
    if (entry.action.load() == action && entry.context.load() == context) {
      entry.action.store(nullptr);
      return;
    }
  }
}
