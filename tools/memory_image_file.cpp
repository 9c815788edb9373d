/*
 * Loads and saves a memory image as hexadecimal text through stdio. Reading tells a missing file
 * from one that cannot be opened or parsed, and both directions leave the reason for a failure in
 * problem.
 */
#include "tools/memory_image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/memory_image_format.h"

namespace owsim {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

ImageRead ReadMemoryImage(const std::string& path, MemoryImage& image, std::string& problem) {
  const File file{std::fopen(path.c_str(), "r")};
  if (!file) {
    problem = std::strerror(errno);
    return errno == ENOENT ? ImageRead::kMissing : ImageRead::kUnusable;
  }
  return ReadImageValues(file.get(), image, problem) ? ImageRead::kLoaded : ImageRead::kUnusable;
}

bool WriteMemoryImage(const std::string& path, const MemoryImage& image, std::string& problem) {
  File file{std::fopen(path.c_str(), "w")};
  if (!file) {
    problem = std::strerror(errno);
    return false;
  }
  bool written = true;
  for (std::size_t address = 0; address < image.size(); ++address) {
    // The print stands before written in the condition, so it runs for each address and an earlier
    // failure is still remembered.
    written = std::fprintf(file.get(), "%02x%s", unsigned{image[address]},
                           ImageFileSeparator(static_cast<std::uint16_t>(address))) > 0 &&
              written;
  }
  const int error = errno;
  // Buffered text may fail to reach the file only at closing, so that result counts too. release()
  // keeps FileCloser from closing a second time.
  if (std::fclose(file.release()) != 0 || !written) {
    problem = std::strerror(written ? errno : error);
    return false;
  }
  return true;
}

}  // namespace owsim
