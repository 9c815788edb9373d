// Work that must be done however the program ends: at a normal exit (a return
// from main, std::exit) and on SIGINT, SIGTERM, SIGHUP and SIGPIPE (the last
// two where the platform has them; Windows has SIGBREAK for Ctrl-Break). Once the actions have run,
// a signal still ends the process with its default action, so the exit status stays the signal's
// (128 + n in a POSIX shell).
//
// An action may run inside a signal handler, at any point of the program:
// it must be async-signal-safe (POSIX calls such as close, unlink, tcsetattr,
// flock; no allocation, no stdio, no locks) and must not call back into this
// module. Each action runs at most once.
#pragma once

#include <cstddef>

using TerminationAction = void (*)(void* context);

// How many actions can be registered at once; the table is fixed so that a
// signal handler can walk it without allocating.
inline constexpr std::size_t kMaxTerminationActions = 16;

// Registers action(context) to run when the process ends, after the actions
// registered later (last in, first out). False when the table is full. Safe to
// call while a signal may arrive: the action runs only once it is fully entered.
bool AddTerminationAction(TerminationAction action, void* context);

// Unregisters the entry of action and context, the work being done or no
// longer needed. Nothing happens when there is no such entry.
void RemoveTerminationAction(TerminationAction action, const void* context);

// Registers an action for its own lifetime.
class ScopedTerminationAction {
 public:
  ScopedTerminationAction(TerminationAction action, void* context)
      : action_(action), context_(context), registered_(AddTerminationAction(action, context)) {}
  ScopedTerminationAction(const ScopedTerminationAction&) = delete;
  ScopedTerminationAction& operator=(const ScopedTerminationAction&) = delete;
  ~ScopedTerminationAction() {
    if (registered_) {
      RemoveTerminationAction(action_, context_);
    }
  }

 private:
  TerminationAction action_;
  void* context_;
  bool registered_;
};
