// A scripted serial port behind the byte-stream seam: it records every call
// that reaches a port, and plays back the answers to the bytes written, each
// after a delay in ticks, on a clock that moves on only while a read waits.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "tests/support/timed_stream.h"

struct Answer {
  std::uint8_t value;
  bool framingErrorOrBreak = false;
  std::uint32_t delayTicks = 0;  // after the write
};

// The machine's COM table while it lives.
class FakeSerialPort : public SerialPorts {
 public:
  FakeSerialPort();
  ~FakeSerialPort() override;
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
  std::uint32_t TickCount() const { return stream_.Now(); }
  // Ticks from the link's first reading of the clock to now.
  std::uint32_t TicksSinceFirstReading() const;

  void SetStartTick(std::uint32_t tick) { stream_ = TimedStream(tick); }
  void Advance(std::uint32_t ticks) { stream_.Advance(ticks); }

  std::uint16_t Open(std::uint8_t number) override;
  std::uint16_t Base(std::uint8_t number) const override;
  void SetLine(std::uint8_t number, std::uint32_t bitRate) override;
  void DiscardInput(std::uint8_t number) override;
  void Write(std::uint8_t number, std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::uint8_t number, std::span<ReceivedByte> into, SerialTime deadline) override;
  SerialTime Now() const override;

 private:
  TimedStream stream_{1000};
  std::array<bool, 4> open_{};
  mutable std::optional<std::uint32_t> firstReading_;
};
