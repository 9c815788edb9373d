#include "tools/memory_image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace owsim {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kValuesPerLine = 16;

}  // namespace

ImageRead ReadMemoryImage(const std::string& path, MemoryImage& image, std::string& problem) {
  const File file{std::fopen(path.c_str(), "r")};
  if (!file) {
    problem = std::strerror(errno);
    return errno == ENOENT ? ImageRead::kMissing : ImageRead::kUnusable;
  }
  for (std::size_t count = 0; count < image.size(); ++count) {
    unsigned value = 0;
    if (std::fscanf(file.get(), "%x", &value) != 1) {
      problem = std::ferror(file.get()) != 0 ? std::strerror(errno)
                : std::feof(file.get()) != 0
                    ? "holds " + std::to_string(count) + " values, 128 needed"
                    : "not a hexadecimal number after " + std::to_string(count) + " values";
      return ImageRead::kUnusable;
    }
    image[count] = static_cast<std::uint8_t>(value);
  }
  return ImageRead::kLoaded;
}

bool WriteMemoryImage(const std::string& path, const MemoryImage& image, std::string& problem) {
  File file{std::fopen(path.c_str(), "w")};
  if (!file) {
    problem = std::strerror(errno);
    return false;
  }
  bool written = true;
  for (std::size_t address = 0; address < image.size(); ++address) {
    const bool lineEnd = address % kValuesPerLine == kValuesPerLine - 1;
    written =
        std::fprintf(file.get(), "%02x%s", unsigned{image[address]}, lineEnd ? "\r\n" : " ") > 0 &&
        written;
  }
  const int error = errno;
  if (std::fclose(file.release()) != 0 || !written) {
    problem = std::strerror(written ? errno : error);
    return false;
  }
  return true;
}

}  // namespace owsim
