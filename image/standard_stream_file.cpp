#include "image/standard_stream_file.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

class StandardInputCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "standard input"; }
  std::string message(int) const override { return "the program's standard input; left alone"; }
};

}  // namespace

#if defined(_WIN32)
// Windows gives no file an identity that two names could be compared by.
int StandardStreamOf(const std::string& name) {
  static_cast<void>(name);
  return -1;
}
#else
int StandardStreamOf(const std::string& name) {
  struct stat named {};
  if (stat(name.c_str(), &named) != 0) {
    return -1;
  }
  for (const int fd : {1, 2, 0}) {
    struct stat open {};
    if (fstat(fd, &open) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino) {
      return fd;
    }
  }
  return -1;
}
#endif

std::error_code StandardInputRefusal() {
  static const StandardInputCategory category;
  return {1, category};
}
