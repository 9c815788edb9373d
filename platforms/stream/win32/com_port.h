// One Windows serial device held as a COM port: opened for owmem alone, 8N1
// with DTR and RTS on (they power a passive adapter), written and read with
// timeouts sized to what a call still waits for.
//
// Windows keeps a port's line errors (CE_FRAME, CE_BREAK) for the port, not
// for each byte as termios's PARMRK marks do: ClearCommError says that some
// byte since the last look had one. A read marks the first byte it takes
// after such a report; a read of one byte, as the link's reset echo is read,
// so knows its own. Which byte of several taken at once had it, Windows
// cannot tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "link/received_byte.h"
#include "link/serial_port.h"
#include "platforms/stream/serial_device.h"

namespace win32_platform {

// A rate the driver of any port takes: the nearest to bitRate of the rates
// that the comm API names (CBR_110 to CBR_115200).
std::uint32_t NearestStandardRate(std::uint32_t bitRate);

class ComPort : public stream_platform::SerialDevice {
 public:
  // Opens device (\\.\COM2, say) for this process alone, 8N1 at 115 200
  // bit/s with DTR and RTS on and nothing pending; nullptr with the system's
  // reason when it cannot be opened as a serial port.
  static std::unique_ptr<ComPort> Open(const std::string& device, std::string& absentReason);

  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;
  ~ComPort() override;

  // In the system's words (a converter pulled out).
  const std::string& Failure() const override { return failure_; }

  // Wine on a pseudo-terminal takes only a terminal's rates.
  void SetLine(std::uint32_t bitRate) override;
  // The rate the driver keeps, as read back.
  std::uint32_t Rate() const { return rate_; }
  void SendBreak() override;
  void DiscardInput() override;
  // In one write.
  void Write(std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::span<ReceivedByte> into, SerialTime deadline) override;

 private:
  explicit ComPort(void* handle) : handle_(handle) {}

  bool ApplyLine(std::uint32_t bitRate);
  bool SetReadTimeout(std::uint32_t milliseconds);
  std::size_t ReadAvailable(std::span<ReceivedByte> into);
  bool TakeLineErrors();
  void Fail();

  void* handle_;
  std::uint32_t rate_ = 0;         // what the driver keeps
  bool lineErrorPending_ = false;  // reported, no byte taken since
  std::string failure_;
};

}  // namespace win32_platform
