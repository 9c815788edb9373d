// One terminal device held as a COM port: opened, claimed for owmem alone,
// raw, and put back as it was found when owmem lets go of it.
#pragma once

#include <linux/serial.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "platforms/stream/serial_device.h"
#include "platforms/stream/termios/file_descriptor.h"
#include "platforms/stream/termios/line_settings.h"
#include "platforms/stream/termios/parmrk_decoder.h"
#include "platforms/stream/termios/receive_trigger.h"
#include "process/termination.h"

namespace termios_platform {

using stream_platform::OpenedDevice;

class TerminalDevice : public stream_platform::SerialDevice {
 public:
  // Opens path as the serial device of a COM port: non-blocking, without
  // becoming the controlling terminal, with an advisory lock and exclusive
  // use, raw at its current rate with its input discarded, in low-latency
  // mode where the driver has one, with the receive trigger at one byte where
  // the driver offers it (sysfsRoot is /sys but for tests). A terminal that
  // a process controls from (this program's own, a shell's) is someone's
  // console and absent; so is one whose driver reports a UART address but no
  // UART behind it; one that another program holds (its lock, or its
  // exclusive use) is in use. Each is left as it is.
  static OpenedDevice Open(const std::string& path, const std::string& sysfsRoot);

  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;
  ~TerminalDevice() override;

  // A hang-up, however it shows (poll's POLLHUP, or EIO from any call), is
  // "the device hung up".
  const std::string& Failure() const override { return failure_; }

  // See SetRawLine; a device without modem lines (a pseudo-terminal) has none
  // to set.
  void SetLine(std::uint32_t bitRate) override;
  void SendBreak() override;
  void DiscardInput() override;
  // Waits for room in the driver where it has none.
  void Write(std::span<const std::uint8_t> bytes) override;
  std::size_t Read(std::span<ReceivedByte> into, SerialTime deadline) override;

  // Puts the device back as it was found and drops the exclusive claim (the
  // lock goes with the descriptor); async-signal-safe and harmless to repeat.
  // Done when the device is let go, and also at exit and on a terminating
  // signal while it is held.
  void PutBack() const;

 private:
  explicit TerminalDevice(int fd) : terminal_(fd) {}

  static void PutBackOnTermination(void* device);

  std::string Claim(const std::string& sysfsRoot, std::uint16_t& kernelIoPort);
  void SetLowLatency(serial_struct info);
  void RaiseModemLines();
  std::size_t TakeInput(std::span<ReceivedByte> into);
  std::size_t TakePending(std::span<ReceivedByte> into);
  bool AwaitInput(SerialTime deadline);
  void AwaitOutput();
  void Fail(std::string reason);

  FileDescriptor terminal_;
  std::string failure_;

  // What is put back: each flag tells PutBack to undo one step, and is set
  // where undoing a step not yet taken does no harm.
  TerminalSettings found_;
  std::atomic<bool> settingsFound_ = false;
  std::atomic<bool> lowLatencyAdded_ = false;
  std::atomic<bool> exclusiveTaken_ = false;
  ReceiveTrigger trigger_;

  std::uint32_t appliedRate_ = 0;  // what the frames of a write take
  bool modemLinesRaised_ = false;
  SerialTime lastFrameEnds_{};  // of the last byte written, at the rate applied

  ParmrkDecoder decoder_;
  std::vector<ReceivedByte> decoded_;
  std::vector<ReceivedByte> pending_;  // decoded, not yet asked for

  // Last, so that it is the first to go: from the moment the device is opened
  // until it is put back for the last time.
  ScopedTerminationAction termination_{PutBackOnTermination, this};
};

}  // namespace termios_platform
