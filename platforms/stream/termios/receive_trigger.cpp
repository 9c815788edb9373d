#include "platforms/stream/termios/receive_trigger.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string_view>

#include "platforms/stream/termios/file_descriptor.h"

namespace termios_platform {

namespace {

constexpr std::string_view kOneByte = "1\n";

// Async-signal-safe: no allocation, only open, write and close.
bool WriteLevel(const char* path, const char* text, std::size_t length) {
  const FileDescriptor attribute{open(path, O_WRONLY | O_TRUNC | O_CLOEXEC)};
  return attribute.IsOpen() && write(attribute.get(), text, length) == static_cast<ssize_t>(length);
}

}  // namespace

void ReceiveTrigger::LowerToOneByte(const std::string& sysfsRoot, dev_t device) {
  const std::string path = sysfsRoot + "/dev/char/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device)) + "/rx_trig_bytes";
  const FileDescriptor attribute{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!attribute.IsOpen()) {
    return;
  }
  const ssize_t length = read(attribute.get(), found_.data(), found_.size());
  if (length <= 0 ||
      std::string_view(found_.data(), static_cast<std::size_t>(length)) == kOneByte) {
    return;
  }
  foundLength_ = static_cast<std::size_t>(length);
  path_ = path;
  // Marked first: putting back the level found is harmless where the write
  // did not happen, and a signal may come in the middle of it.
  changed_ = true;
  changed_ = WriteLevel(path_.c_str(), kOneByte.data(), kOneByte.size());
}

void ReceiveTrigger::PutBack() const {
  if (changed_) {
    static_cast<void>(WriteLevel(path_.c_str(), found_.data(), foundLength_));
  }
}

}  // namespace termios_platform
