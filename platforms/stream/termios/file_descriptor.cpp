#include "platforms/stream/termios/file_descriptor.h"

#include <unistd.h>

#include <utility>

namespace termios_platform {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    Reset(other.Release());
  }
  return *this;
}

// A failed close leaves nothing to be done: the descriptor is gone either way.
void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) {
    static_cast<void>(close(fd_));
  }
  fd_ = fd;
}

int FileDescriptor::Release() {
  return std::exchange(fd_, -1);
}

}  // namespace termios_platform
