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
// Throws std::system_error when the system refuses one.
class PseudoTerminal {
 public:
  PseudoTerminal();

  int master() const { return master_.get(); }
  const std::string& SlavePath() const { return slavePath_; }

 private:
  termios_platform::FileDescriptor master_;
  std::string slavePath_;
  termios_platform::FileDescriptor slave_;
};

// A symbolic link to the slave at a fixed path for as long as owsim runs. An
// older link there is replaced; any other file is left alone (an error).
class SlaveLink {
 public:
  SlaveLink(const std::string& target, std::string path);
  SlaveLink(const SlaveLink&) = delete;
  SlaveLink& operator=(const SlaveLink&) = delete;
  ~SlaveLink();

 private:
  std::string target_;
  std::string path_;
};

// When owsim hands each echo back.
struct EchoTiming {
  bool paced = false;       // not before its frame would have ended at the real bit rate
  Nanoseconds latency = 0;  // the period of a converter's latency timer; 0: none
};

class PtyServer {
 public:
  PtyServer(int master, sim::SerialLine& line, const EchoTiming& timing);

  // Serves until stop is set by a signal that waitMask lets through while
  // owsim waits, and the echoes held by then have gone back. Returns 0, or
  // the errno value of a failed call.
  int Run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

 private:
  struct HeldEcho {
    Nanoseconds due;
    std::uint8_t data;
  };

  int ReadInput();
  int Serve(std::uint8_t byte, Nanoseconds arrival);
  Nanoseconds EchoReady(Nanoseconds arrival, Nanoseconds bitTime);
  void FollowRealTime(Nanoseconds now);
  int ReleaseDue(Nanoseconds now);
  int SendEcho(const std::vector<std::uint8_t>& echo);

  int master_;
  sim::SerialLine& line_;
  std::optional<LinePacer> pacer_;
  Nanoseconds latency_;
  std::deque<HeldEcho> held_;              // in the order they fall due
  std::optional<Nanoseconds> realAnchor_;  // when the previous frame began
  Nanoseconds virtualAnchor_ = 0;          // the model's time then
  bool warnedMarks_ = false;
  bool warnedFull_ = false;
};

}  // namespace owsim
