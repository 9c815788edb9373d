// An 8250 kept in software over a termios serial device: the registers the
// link writes become line settings, modem lines and bytes written, and the
// line status is read off the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platforms/stream/termios/parmrk_decoder.h"

namespace serial {

class TermiosUart {
 public:
  using Reporter = std::function<void(const std::string& line)>;

  // fd is an open raw terminal (see OpenComDevice); name prefixes the one
  // message given when the device fails.
  TermiosUart(int fd, std::string name, Reporter reporter);

  void Write(std::uint8_t offset, std::uint8_t value);
  std::uint8_t Read(std::uint8_t offset);

  // True once the device has failed (unplugged, hung up); it then reads as an
  // idle UART on a silent line.
  bool Lost() const { return lost_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool DivisorAccess() const;
  std::uint32_t BitRate() const;
  void WriteLineControl(std::uint8_t value);
  void WriteModemControl(std::uint8_t value);
  void Send(std::uint8_t value);
  std::uint8_t TakeReceived();
  std::uint8_t LineStatus();
  std::uint8_t ReceiverStatus();
  std::uint8_t TransmitterStatus();
  bool EchoExpected();
  void Expect(std::uint32_t bytes);
  void TakeInput();
  void AwaitInput();
  void Fail(const std::string& reason);

  int fd_;
  std::string name_;
  Reporter reporter_;
  bool lost_ = false;

  // The registers as last written.
  std::uint8_t divisorLow_ = 1;
  std::uint8_t divisorHigh_ = 0;
  std::uint8_t interruptEnable_ = 0;
  std::uint8_t lineControl_ = 0x03;
  std::uint8_t modemControl_ = 0;

  // What the device was last set to.
  std::uint32_t appliedRate_ = 0;
  std::optional<std::uint8_t> appliedModemLines_;
  bool hasModemLines_ = true;

  // Receiver: bytes read and decoded, the oldest in RBR.
  termios_platform::ParmrkDecoder decoder_;
  std::deque<ReceivedByte> received_;
  std::vector<ReceivedByte> decoded_;
  std::uint8_t lastReceived_ = 0;

  // Echoes still owed by the line, and until when they are worth waiting for.
  std::uint32_t echoesOwed_ = 0;
  Clock::time_point echoDeadline_{};

  // Transmitter: a byte was written and the driver has not yet shown it gone.
  bool transmitting_ = false;
  bool reportsTransmitter_ = true;
  bool busyShown_ = false;
};

}  // namespace serial
