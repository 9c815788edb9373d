// Work that must be done however the program ends: at a normal exit (a return
// from main, std::exit) and on the asynchronous signals whose default action
// ends the process: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
// SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU and SIGXFSZ (on Windows SIGINT,
// SIGTERM and SIGBREAK: Ctrl-C and Ctrl-Break). Once the actions have run, the
// signal still ends the process with its default action, so the exit status
// stays the signal's (128 + n in a POSIX shell) and a core is dumped where the
// signal dumps one. Faults (SIGSEGV, SIGABRT and the like) are left alone, so
// that whatever reports them still does; so is a signal that the program was
// started with ignored or that something else already handles.
//
// An action may run inside a signal handler, at any point of the program:
// it must be async-signal-safe (POSIX calls such as close, unlink, tcsetattr,
// flock; no allocation, no stdio, no locks) and must not call back into this
// module. Each action runs at most once, and no other terminating signal cuts
// the actions short.
//
// Windows runs the console's handler on a thread of its own while the
// program's thread goes on. An action there must work on a file the program
// still has open (Windows removes such a file only where it was opened for
// shared deletion), and once the handler has begun, the program's thread stops
// for good at its next call of this module, so that it frees nothing that an
// action uses and makes nothing that no action would remove.
#pragma once

#include <cstddef>

#if !defined(_WIN32)
#include <csignal>
#endif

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

// Holds the terminating signals off while it lives: one that comes meanwhile
// waits, and once the last hold is gone it runs the actions and ends the
// process. For a step that a signal must not cut in two, such as making a
// file and registering its removal. On POSIX the signals are blocked; on
// Windows the handler's thread waits (a signal that the holding thread raises
// itself is kept until the hold ends).
class TerminationHold {
 public:
  TerminationHold();
  TerminationHold(const TerminationHold&) = delete;
  TerminationHold& operator=(const TerminationHold&) = delete;
  ~TerminationHold();

#if !defined(_WIN32)
 private:
  sigset_t previous_{};
#endif
};

// Whether a terminating signal waits for a hold to end: the work under way
// is not wanted any more.
bool TerminationWaiting();
