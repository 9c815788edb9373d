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
#include "sim/serial_line.h"
#include "tools/line_pacer.h"

namespace owsim {

// A pseudo-terminal whose slave owsim holds open itself, so that the master
// keeps working while no program has the slave open, between two sessions.
// A program's exclusive claim on the slave (TIOCEXCL) lasts as long as anyone
// has it open, owsim included, so the claim of a program that went away
// without dropping it (killed, say) would lock every later program out but
// root. owsim therefore watches the slave for programs closing it and lifts
// a claim that no program is left to hold.
// Throws std::system_error when the system refuses one.
class PseudoTerminal {
 public:
  PseudoTerminal();

  int master() const { return master_.get(); }
  const std::string& SlavePath() const { return slavePath_; }

  // Readable once a program that could write to the slave has closed it.
  int closeWatch() const { return closeWatch_.get(); }
  // Takes what closeWatch() has to say; then, when the slave is claimed,
  // looks whether any program still has it open and lifts the claim if none
  // has. Returns 0, or the errno value of a failed call.
  int OnSlaveClosed();

 private:
  int OpenSlave();
  int ReleaseAbandonedClaim();

  termios_platform::FileDescriptor master_;
  std::string slavePath_;
  termios_platform::FileDescriptor slave_;
  termios_platform::FileDescriptor closeWatch_;
};

// When owsim hands each echo back.
struct EchoTiming {
  bool paced = false;       // not before its frame would have ended at the real bit rate
  Nanoseconds latency = 0;  // the period of a converter's latency timer; 0: none
};

class PtyServer {
 public:
  PtyServer(PseudoTerminal& terminal, sim::SerialLine& line, const EchoTiming& timing);

  // Serves until stop is set by a signal that waitMask lets through while
  // owsim waits, and the echoes held by then have gone back. Returns 0, or
  // the errno value of a failed call.
  int Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

 private:
  struct HeldEcho {
    Nanoseconds due;
    std::uint8_t data;
  };

  int WaitAndServe(bool takeInput, const sigset_t& waitMask);
  void LearnWakeLead(Nanoseconds overshoot);
  int ReadInput();
  void Serve(std::uint8_t byte, Nanoseconds arrival, Nanoseconds bitTime);
  Nanoseconds EchoReady(Nanoseconds arrival, Nanoseconds bitTime);
  void FollowRealTime(Nanoseconds now);
  int ReleaseDue(Nanoseconds now);
  int SendEcho(const std::vector<std::uint8_t>& echo);

  PseudoTerminal& terminal_;
  int master_;
  sim::SerialLine& line_;
  std::optional<LinePacer> pacer_;
  Nanoseconds latency_;
  std::deque<HeldEcho> held_;              // in the order they fall due
  Nanoseconds wakeLead_ = 0;               // how early a timed wait is made to end
  std::optional<Nanoseconds> realAnchor_;  // when the previous frame began
  Nanoseconds virtualAnchor_ = 0;          // the model's time then
  bool warnedMarks_ = false;
  bool warnedFull_ = false;
};

}  // namespace owsim
