// The receive FIFO trigger level of a UART whose kernel driver offers it as
// rx_trig_bytes in sysfs. At the usual level an echo of one byte waits in the
// FIFO for the character timeout (four character times); at one byte it is
// handed on at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>

namespace termios_platform {

class ReceiveTrigger {
 public:
  // Sets the trigger of the character device number device to one byte,
  // keeping the level found (sysfsRoot is /sys but for tests). Where the
  // driver has no such attribute, or it cannot be read and written, nothing
  // is changed.
  void LowerToOneByte(const std::string& sysfsRoot, dev_t device);

  // The level as it was found, again; async-signal-safe, and nothing where
  // nothing was changed.
  void PutBack() const;

 private:
  std::string path_;
  std::atomic<bool> changed_ = false;  // set once path_ and found_ are complete
  std::array<char, 16> found_{};
  std::size_t foundLength_ = 0;
};

}  // namespace termios_platform
