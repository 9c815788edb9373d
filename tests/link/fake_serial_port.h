// A scripted serial port behind the byte-stream seam: it records every call
// that reaches a port, and plays back the answers to the bytes written, each
// after a delay in ticks, on a clock that moves on only while a read waits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/timed_stream.h"

struct Answer {
  std::uint8_t value;
  bool framingErrorOrBreak = false;
  std::uint32_t delayTicks = 0;  // after the write
};

class FakeSerialPort {
 public:
  FakeSerialPort();
  ~FakeSerialPort();
  FakeSerialPort(const FakeSerialPort&) = delete;
  FakeSerialPort& operator=(const FakeSerialPort&) = delete;

  // The ports that open, COM1 to COM4, by base address; 0 is absent.
  std::array<std::uint16_t, 4> bases{0x3F8, 0x2F8, 0, 0};
  // What comes back for each byte written.
  std::function<std::vector<Answer>(std::uint8_t sent)> respond = [](std::uint8_t sent) {
    return std::vector<Answer>{{sent}};
  };
  // "open 2", "line 115200", "discard", "write FF 00", "read 8", in order.
  std::vector<std::string> calls;

  // Bytes already on their way before the link asks for anything.
  void Receive(const std::vector<Answer>& bytes);
  // The device fails (a converter pulled out): absent until opened again.
  void Fail(std::uint8_t number);
  // The tick count now.
  std::uint32_t Now() const { return stream_.Now(); }
  // Ticks from the link's first tick reading to now.
  std::uint32_t TicksSinceFirstReading() const;

  void SetStartTick(std::uint32_t tick) { stream_ = TimedStream(tick); }
  void Advance(std::uint32_t ticks) { stream_.Advance(ticks); }

  std::uint16_t Open(std::uint8_t number);
  std::uint16_t Base(std::uint8_t number) const;
  void SetLine(std::uint32_t bitRate);
  void Discard();
  void Write(const std::vector<std::uint8_t>& bytes);
  std::vector<Arrival> Read(std::size_t count, std::uint32_t start, std::uint32_t limit);
  std::uint32_t Tick();

 private:
  TimedStream stream_{1000};
  std::array<bool, 4> open_{};
  std::vector<std::uint32_t> tickReadings_;
};
