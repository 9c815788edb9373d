#include "image/replacement_file.h"

#include <fcntl.h>

#include <cerrno>
#include <random>
#include <string_view>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The few calls that the standard library lacks: creating a file that must
// not exist yet, and flushing a file to the disk.
#if defined(_WIN32)
int OpenNew(const char* path, bool isPrivate) {
  static_cast<void>(isPrivate);
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int OpenExisting(const char* path) {
  return _open(path, _O_WRONLY | _O_BINARY);
}
int CloseDescriptor(int fd) {
  return _close(fd);
}
std::FILE* StreamOf(int fd) {
  return _fdopen(fd, "wb");
}
int FlushToDisk(std::FILE* stream) {
  return _commit(_fileno(stream));
}
void RemoveFile(void* path) {
  _unlink(static_cast<const char*>(path));
}
#else
// A file that replaces another stays private until it gets that file's
// permission bits; a new one gets what the umask leaves, as any new file.
int OpenNew(const char* path, bool isPrivate) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, isPrivate ? 0600 : 0666);
}
int OpenExisting(const char* path) {
  return open(path, O_WRONLY | O_CLOEXEC);
}
int CloseDescriptor(int fd) {
  return close(fd);
}
std::FILE* StreamOf(int fd) {
  return fdopen(fd, "wb");
}
int FlushToDisk(std::FILE* stream) {
  return fsync(fileno(stream));
}
// Runs in a signal handler too: unlink is async-signal-safe.
void RemoveFile(void* path) {
  unlink(static_cast<const char*>(path));
}
#endif

// As many as the system follows when it opens a name.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;
constexpr std::size_t kSuffixLength = 6;
// The longest name a directory holds; the new file's name must fit too.
constexpr std::size_t kMaxNameLength = 255;

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// The file that name stands for, its symbolic links followed as opening it
// would follow them; a link to nothing yet names the file it would create.
fs::path FollowLinks(fs::path name, std::error_code& error) {
  for (int links = 0; links < kMaxLinks; ++links) {
    std::error_code unknown;  // a name that cannot be looked at fails at its opening
    if (!fs::is_symlink(fs::symlink_status(name, unknown))) {
      return name;
    }
    const fs::path target = fs::read_symlink(name, error);
    if (error) {
      return {};
    }
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return {};
}

std::error_code CheckWritable(const fs::path& file) {
  const int fd = OpenExisting(file.string().c_str());
  if (fd < 0) {
    return LastError();
  }
  CloseDescriptor(fd);
  return {};
}

std::string RandomSuffix() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string suffix(kSuffixLength, ' ');
  for (char& c : suffix) {
    c = kLetters[pick(source)];
  }
  return suffix;
}

// The new file's name before its suffix: the target's between two dots, cut
// short where the whole would be longer than a name may be. A target whose
// own name is too long keeps it, to fail as it would.
std::string NewFilePrefix(const std::string& targetName) {
  constexpr std::size_t kRoom = kMaxNameLength - kSuffixLength - 2;
  const bool fits = targetName.size() <= kMaxNameLength;
  return "." + (fits ? targetName.substr(0, kRoom) : targetName) + ".";
}

std::error_code CloseStream(std::FILE* stream, bool toDisk) {
  std::error_code error;
  if (std::fflush(stream) != 0 || (toDisk && FlushToDisk(stream) != 0)) {
    error = LastError();
  }
  if (std::fclose(stream) != 0 && !error) {
    error = LastError();
  }
  return error;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(FollowLinks(target, error_)) {
  if (error_) {
    return;
  }
  std::error_code unknown;  // as above
  const fs::file_status status = fs::status(target_, unknown);
  if (target_.filename().empty() || (fs::exists(status) && !fs::is_regular_file(status))) {
    OpenInPlace();
    return;
  }
  if (fs::is_regular_file(status)) {
    error_ = CheckWritable(target_);
    if (error_) {
      return;
    }
    permissions_ = status.permissions();
  }
  OpenBeside();
}

ReplacementFile::~ReplacementFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  }
  Discard();
}

void ReplacementFile::OpenInPlace() {
  stream_ = std::fopen(target_.string().c_str(), "wb");
  if (stream_ == nullptr) {
    error_ = LastError();
  }
}

// The new file is hidden beside the target under a name of its own. It is
// removed at a terminating signal from the moment it exists: the signal waits
// until its removal is registered.
void ReplacementFile::OpenBeside() {
  const TerminationHold creating;
  const std::string prefix = NewFilePrefix(target_.filename().string());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = fs::path(target_).replace_filename(prefix + RandomSuffix()).string();
    const int fd = OpenNew(name.c_str(), permissions_.has_value());
    if (fd < 0 && errno == EEXIST) {
      continue;
    }
    if (fd < 0) {
      error_ = LastError();
      return;
    }
    temporary_ = name;
    removal_.emplace(RemoveFile, temporary_.data());
    stream_ = StreamOf(fd);
    if (stream_ == nullptr) {
      error_ = LastError();
      CloseDescriptor(fd);
      Discard();
    }
    return;
  }
  error_ = std::make_error_code(std::errc::file_exists);
}

void ReplacementFile::Discard() {
  if (!temporary_.empty()) {
    RemoveFile(temporary_.data());
    removal_.reset();
    temporary_.clear();
  }
}

std::error_code ReplacementFile::Commit() {
  if (stream_ == nullptr) {
    return error_;
  }
  const bool inPlace = temporary_.empty();
  std::error_code error = CloseStream(stream_, !inPlace);
  stream_ = nullptr;
  if (inPlace) {
    return error;
  }
  if (!error && permissions_) {
    fs::permissions(temporary_, *permissions_, fs::perm_options::replace, error);
  }
  if (!error && TerminationWaiting()) {
    error = std::make_error_code(std::errc::interrupted);
  }
  if (!error) {
    fs::rename(temporary_, target_, error);
  }
  if (error) {
    Discard();
  } else {
    removal_.reset();
    temporary_.clear();
  }
  return error;
}
