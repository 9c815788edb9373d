// What a serial port still owes the stream master: the answers to bytes that
// an exchange sent and then gave up on. A stream does not say which byte a
// byte answers, so an answer that comes late would be taken for the echo of
// whatever is sent next, and shift every byte after it by a bit. What is
// owed is read and dropped before anything else is sent, and written off
// once it is later than any answer can be.
#pragma once

#include <cstddef>

#include "link/serial_port.h"

class OwedAnswers {
 public:
  // count answers, all of which have come by writeOff if they come at all.
  // Owed only when nothing else is: what is owed is settled before anything
  // more is sent. A reset's echo (resetEcho, count 1) has the presence byte
  // behind it when it shows an alarm, owed in its turn.
  void Owe(std::size_t count, SerialTime writeOff, bool resetEcho = false);

  // Reads and drops what is owed as it comes, until deadline; what has not
  // come by the write-off is written off then. Returns how many came.
  std::size_t Settle(SerialPorts& ports, std::uint8_t number, SerialTime deadline);

  // The answers still owed.
  std::size_t Count() const { return count_; }

 private:
  std::size_t count_ = 0;
  SerialTime writeOff_{};
  bool resetEcho_ = false;
};
