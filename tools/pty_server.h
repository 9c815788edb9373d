// owsim's side of a pseudo-terminal: the terminal itself, and the loop that
// plays every byte the program on the slave side sends through the model.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platforms/stream/termios/file_descriptor.h"
#include "tools/echo_players.h"

namespace owsim {

// A pseudo-terminal whose slave owsim holds open itself, so that the master
// keeps working while no program has the slave open, between two sessions.
// A program's exclusive claim on the slave (TIOCEXCL) lasts as long as anyone
// has it open, owsim included, so the claim of a program that went away
// without dropping it (killed, say) would lock every later program out but
// root. owsim therefore watches the slave for programs closing it and lifts
// a claim that no program is left to hold. It also tells when a program
// opens the slave.
// Throws std::system_error when the system refuses one.
class PseudoTerminal {
 public:
  PseudoTerminal();

  int master() const { return master_.get(); }
  const std::string& SlavePath() const { return slavePath_; }

  // Readable once a program has opened the slave, or closed it after it
  // could write to it.
  int watch() const { return watch_.get(); }
  // Takes what watch() has to say: opened, whether a program opened the
  // slave; after a close, when the slave is claimed, looks whether any
  // program still has it open and lifts the claim if none has. Returns 0,
  // or the errno value of a failed call.
  int TakeWatchEvents(bool& opened);

 private:
  int OpenSlave();
  int ReleaseAbandonedClaim();

  termios_platform::FileDescriptor master_;
  std::string slavePath_;
  termios_platform::FileDescriptor slave_;
  termios_platform::FileDescriptor watch_;
  int ownOpens_ = 0;  // owsim's own opens of the slave that the watch has yet to tell
};

class PtyServer {
 public:
  // latency: the period of a converter's latency timer; 0: none.
  PtyServer(PseudoTerminal& terminal, EchoPlayer& player, Nanoseconds latency);

  // Serves until stop is set by a signal that waitMask lets through while
  // owsim waits, and the echoes held by then have gone back. Returns 0, or
  // the errno value of a failed call.
  int Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

 private:
  int WaitAndServe(bool takeInput, const sigset_t& waitMask);
  void LearnWakeLead(Nanoseconds overshoot);
  int TakeWatchEvents();
  int ReadInput();
  int ReleaseDue(Nanoseconds now);
  int SendEcho(const std::vector<std::uint8_t>& echo);

  PseudoTerminal& terminal_;
  int master_;
  EchoPlayer& player_;
  Nanoseconds latency_;
  std::deque<TimedAnswer> held_;  // in the order they fall due
  std::vector<TimedAnswer> played_;
  Nanoseconds wakeLead_ = 0;  // how early a timed wait is made to end
  bool warnedFull_ = false;
};

}  // namespace owsim
