// The stream ports as the masters over the byte-stream seam keep them: each
// port's one record of what it still owes, whether it has gone silent and
// the rate its line was last set to. Both stream masters (the passive
// adapter's and the active adapter's) work through it, so that these facts
// live in one place and a port's line is set only when it changes.
//
// The link's limits are tick counts; here each exchange has one deadline on
// the port's clock: its tick limit, plus the longest a converter may hold an
// answer, plus its own time on the line. So a healthy exchange never times
// out at any latency timer, and a port that stops answering costs one limit
// per exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/line_facts.h"
#include "link/owed_answers.h"
#include "link/received_byte.h"
#include "link/serial_port.h"

class StreamPorts {
 public:
  explicit StreamPorts(SerialPorts& ports) : ports_(ports) {}

  SerialPorts& Serial() { return ports_; }
  SerialTime Now() const { return ports_.Now(); }

  // Opens COM port number and sets its line up at bitRate, even at the rate
  // in force, so that DTR and RTS are on; unless something is still owed,
  // which must come back at the rate it was sent at. A port opened afresh
  // owes nothing. Its base address, or 0 when it is absent.
  std::uint16_t Open(std::uint8_t number, std::uint32_t bitRate);
  std::uint16_t Base(std::uint8_t number) const { return ports_.Base(number); }

  // Sets the line to bitRate where it is at another.
  void SetRate(std::uint8_t number, std::uint32_t bitRate);

  // Settles what the port owes within the limit of an exchange that begins
  // at start and takes wire on the line, and gives that exchange's
  // deadline: false when something is still owed or no time is left to
  // send.
  bool Settle(std::uint8_t number, SerialTime start, std::uint32_t limitTicks,
              SerialClock::duration wire, SerialTime& deadline);

  // Drops stale input and sends bytes; the write-off of their answers, as
  // late as an answer to them could still come.
  SerialTime Send(std::uint8_t number, std::span<const std::uint8_t> bytes,
                  std::uint32_t limitTicks, SerialClock::duration wire);

  // Reads the answers to what was just sent, until deadline; those that do
  // not come are owed until writeOff. A reset's echo (resetEcho) may have a
  // presence byte behind it.
  std::size_t Receive(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline,
                      SerialTime writeOff, bool resetEcho = false);

  // count answers still on their way (behind answers that came ahead of
  // their turn, say), written off at writeOff.
  void Owe(std::uint8_t number, std::size_t count, SerialTime writeOff) {
    State(number).owed.Owe(count, writeOff);
  }
  bool Owes(std::uint8_t number) const { return State(number).owed.Count() > 0; }

 private:
  struct PortState {
    OwedAnswers owed;
    std::uint32_t bitRate = 0;  // as last set
    // Nothing has come back since an exchange last gave up.
    bool silent = false;
  };

  PortState& State(std::uint8_t number) { return states_.at(number - 1U); }
  const PortState& State(std::uint8_t number) const { return states_.at(number - 1U); }

  SerialPorts& ports_;
  std::array<PortState, line::kComPorts> states_{};
};

// The longest a USB-serial converter holds received bytes before it hands
// them on: its latency timer at the largest setting.
inline constexpr std::chrono::milliseconds kLatencyAllowance{255};
