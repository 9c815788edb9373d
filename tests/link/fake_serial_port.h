// A scripted COM table behind the byte-stream seam: it records every call
// that reaches a port, sends each byte written at the line's rate, and plays
// back the answers to it, each a delay after its frame has left, on a clock
// that moves on only while a read waits or when a test moves it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "tests/support/timed_stream.h"

struct Answer {
  std::uint8_t value;
  bool framingErrorOrBreak = false;
  std::chrono::milliseconds delay{0};  // after the frame it answers
  bool atDeadline = false;             // arrives as the read that waits for it gives up
};

class FakeSerialPort final : public SerialPorts {
 public:
  // The ports that open, COM1 to COM4, by base address; 0 is absent.
  std::array<std::uint16_t, 4> bases{0x3F8, 0x2F8, 0, 0};
  // What comes back for each byte written: by default its echo, at once.
  std::function<std::vector<Answer>(std::uint8_t sent)> respond = [](std::uint8_t sent) {
    return std::vector<Answer>{{sent}};
  };
  // "open 2", "line 115200", "break", "discard", "write FF 00", "read 8",
  // "report 2: no adapter", in order.
  std::vector<std::string> calls;

  // Bytes already on their way before the link asks for anything.
  void Receive(const std::vector<Answer>& bytes);
  // The device fails (a converter pulled out): absent until opened again.
  void Fail(std::uint8_t number) { open_.at(number - 1U) = false; }
  void Advance(SerialClock::duration time) { stream_.Advance(time); }

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  void SetLine(std::uint8_t number, std::uint32_t bitRate) override;
  void SendBreak(std::uint8_t number) override;
  void DiscardInput(std::uint8_t number) override;
  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) override;
  void ReportTrouble(std::uint8_t number, const std::string& trouble) override;
  SerialTime Now() const override { return stream_.Now(); }

 private:
  void Send(const Answer& answer, SerialClock::duration frameEnd);

  TimedStream stream_;
  std::array<bool, 4> open_{};
  std::uint32_t bitRate_ = 115'200;
};
