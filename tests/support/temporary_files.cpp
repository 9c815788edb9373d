/*
 * Makes randomly named files and directories under the system's temporary directory, and reads
 * files back whole. OpenTemporaryFile and ScratchDirectory both draw names from
 * RandomTemporaryName and try up to kAttempts times before throwing. OpenTextStream fills such a
 * file and rewinds it, so its reader starts at the first byte.
 */
#include "tests/support/temporary_files.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int kAttempts = 100;

// Test programs run in parallel: names drawn at random do not meet.
fs::path RandomTemporaryName() {
  // Seeded once per process, on the first call; later calls only draw the next number.
  static std::mt19937_64 names = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  return fs::temp_directory_path() / ("owmem-test-" + std::to_string(names()));
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::FILE* OpenTemporaryFile() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const fs::path name = RandomTemporaryName();
    if (fs::exists(name)) {
      // Mode w+ would empty a file that already has this name.
      continue;
    }
#ifdef _WIN32
    // An open file cannot be removed here; "D" removes it at the close.
    std::FILE* file = std::fopen(name.string().c_str(), "w+bD");
#else
    std::FILE* file = std::fopen(name.c_str(), "w+b");
    std::error_code ignored;
    // POSIX keeps an unlinked file's data until its last descriptor closes, so the stream works on
    // without a name and nothing is left behind even if the test crashes.
    fs::remove(name, ignored);
#endif
    if (file != nullptr) {
      return file;
    }
  }
  throw std::runtime_error("no temporary file could be made");
}

std::FILE* OpenTextStream(std::string_view text) {
  std::FILE* stream = OpenTemporaryFile();
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::fseek(stream, 0, SEEK_SET) != 0) {
    std::fclose(stream);
    throw std::runtime_error("a text stream could not be written");
  }
  return stream;
}

ScratchDirectory::ScratchDirectory() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    fs::path candidate = RandomTemporaryName();
    // False when the name is taken: another try.
    if (fs::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no scratch directory could be made");
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ignored);
}

void ScratchDirectory::Clear() const {
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    fs::remove_all(entry.path());
  }
}
