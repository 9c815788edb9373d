#include "tools/owsim_image_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "image/memory_image_format.h"
#include "image/readable_file.h"
#include "image/replacement_file.h"

namespace owsim {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

ImageRead ReadMemoryImageFile(const std::string& path, MemoryImage& image, std::string& problem) {
  const File file{OpenForReading(path)};
  if (!file) {
    problem = std::strerror(errno);
    return errno == ENOENT ? ImageRead::kMissing : ImageRead::kUnusable;
  }
  return ReadImageValues(file.get(), image, problem) ? ImageRead::kLoaded : ImageRead::kUnusable;
}

// The save at exit is tried as far as it goes without writing: the file is
// opened as a save opens it (a new file beside it, or the file itself where
// none can be made), and given up, which leaves everything as it was.
std::optional<std::string> WhyNotWritable(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string directory = parent.empty() ? "." : parent.string();
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return "there is no directory " + directory + " to save it in";
  }
  const ReplacementFile trial(path);
  if (trial.Stream() == nullptr) {
    return "cannot be saved there: " + trial.Error().message();
  }
  return std::nullopt;
}

// Into a new file that takes the old one's place once it is complete, so that
// a full disk or a signal during the save leaves the memory of the last run.
bool WriteMemoryImageFile(const std::string& path, const MemoryImage& image, std::string& problem) {
  ReplacementFile file(path);
  if (file.Stream() == nullptr) {
    problem = file.Error().message();
    return false;
  }
  std::error_code error =
      WriteImageValues(file.Stream(), [&image](std::uint16_t address) { return image[address]; });
  if (!error) {
    error = file.Commit();
  }
  if (error) {
    problem = error.message();
    return false;
  }
  return true;
}

}  // namespace owsim
