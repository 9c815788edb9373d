// Line settings through the kernel's termios2, the one interface that carries
// any bit rate (10 473 bit/s for the reset is not a standard rate). Kept apart
// because its header cannot share a translation unit with <termios.h>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace termios_platform {

// Puts the terminal into raw 8N1 at bitRate once what was written before has
// gone out: no echo, no signals, no flow control or character translation,
// receiver on, modem lines not waited for, framing errors and breaks marked
// with PARMRK. Where the driver refuses the rate or silently sets another,
// the nearest standard rate is used. Returns 0 or an errno value.
int SetRawLine(int fd, std::uint32_t bitRate);

enum class CustomRateOutcome : std::uint8_t { kKept, kUseStandardRate, kFailed };

// What follows a request for requested as a custom rate, which the driver
// answered with refusal (0, or an errno value) and, where it took it, then
// reads back as readBack: the rate stands when it reads back within 1 %
// (which a UART's frame timing absorbs); a rate that the driver cannot make
// (EINVAL), or that it quietly replaced with another, gives way to the
// nearest standard rate; any other refusal is the line's failure.
CustomRateOutcome AfterCustomRate(std::uint32_t requested, int refusal, std::uint32_t readBack);

// The bit rate the terminal sends at, custom rates included; on the master of
// a pseudo-terminal, the rate its slave is set to. Returns 0 or an errno value.
int ReadOutputRate(int fd, std::uint32_t& bitRate);

// The standard rate (the Bnnn set) nearest to bitRate.
std::uint32_t NearestStandardRate(std::uint32_t bitRate);

// A terminal's settings as they were read, kept whole (custom rate included)
// so that they can be put back, from a signal handler too.
class TerminalSettings {
 public:
  // Returns 0 or an errno value (ENOTTY: not a terminal).
  int Read(int fd);
  // At once, without waiting for output; async-signal-safe.
  void PutBack(int fd) const;

 private:
  static constexpr std::size_t kStorage = 64;
  alignas(8) std::array<unsigned char, kStorage> termios2_{};
};

}  // namespace termios_platform
