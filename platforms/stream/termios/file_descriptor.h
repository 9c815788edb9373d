// An open file descriptor, closed when its owner lets go of it.
#pragma once

namespace termios_platform {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor() { Reset(); }

  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Closes the descriptor held and takes fd instead.
  void Reset(int fd = -1);

  // Hands the descriptor over without closing it.
  int Release();

 private:
  int fd_;
};

}  // namespace termios_platform
