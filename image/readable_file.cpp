#include "image/readable_file.h"

#include <cerrno>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// Windows has no named pipes among its files.
std::FILE* OpenForReading(const std::string& name) {
  return std::fopen(name.c_str(), "rb");
}
#else
namespace {

std::FILE* Failed(int fd) {
  const int error = errno;
  close(fd);
  errno = error;
  return nullptr;
}

}  // namespace

// Opened without waiting, a pipe reads at once as ended when it has no
// writer, and as empty for now when it has one. A byte that came meanwhile
// is put back for the reading.
std::FILE* OpenForReading(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return Failed(fd);
  }
  ssize_t taken = -1;
  unsigned char first = 0;
  if (S_ISFIFO(status.st_mode)) {
    taken = read(fd, &first, 1);
    if (taken == 0) {
      errno = ENXIO;
      return Failed(fd);
    }
    if (taken < 0 && errno != EAGAIN) {
      return Failed(fd);
    }
  }
  std::FILE* file =
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    return Failed(fd);
  }
  if (taken == 1) {
    std::ungetc(first, file);
  }
  return file;
}
#endif
