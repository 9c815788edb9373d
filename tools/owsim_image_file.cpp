#include "tools/owsim_image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "image/memory_image_format.h"

namespace owsim {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

ImageRead ReadMemoryImageFile(const std::string& path, MemoryImage& image, std::string& problem) {
  const File file{std::fopen(path.c_str(), "r")};
  if (!file) {
    problem = std::strerror(errno);
    return errno == ENOENT ? ImageRead::kMissing : ImageRead::kUnusable;
  }
  return ReadImageValues(file.get(), image, problem) ? ImageRead::kLoaded : ImageRead::kUnusable;
}

bool WriteMemoryImageFile(const std::string& path, const MemoryImage& image, std::string& problem) {
  File file{std::fopen(path.c_str(), "w")};
  if (!file) {
    problem = std::strerror(errno);
    return false;
  }
  std::error_code error =
      WriteImageValues(file.get(), [&image](std::uint16_t address) { return image[address]; });
  if (std::fclose(file.release()) != 0 && !error) {
    error = std::error_code(errno, std::generic_category());
  }
  if (error) {
    problem = error.message();
    return false;
  }
  return true;
}

}  // namespace owsim
