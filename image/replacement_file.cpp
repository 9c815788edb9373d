#include "image/replacement_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "image/standard_stream_file.h"

namespace fs = std::filesystem;

namespace {

using Ownership = ReplacementFile::Ownership;
using Attributes = std::vector<ReplacementFile::ExtendedAttribute>;

// The few calls that the standard library lacks: creating a file that must
// not exist yet, opening one without cutting it, cutting it, flushing it to
// the disk, and giving it an owner and extended attributes.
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
int DuplicateDescriptor(int fd) {
  return _dup(fd);
}
std::FILE* StreamOf(int fd) {
  return _fdopen(fd, "wb");
}
int CutAtPosition(std::FILE* stream) {
  const long long position = _ftelli64(stream);
  return position < 0 ? -1 : _chsize_s(_fileno(stream), position);
}
int FlushToDisk(std::FILE* stream) {
  return _commit(_fileno(stream));
}
// Windows files have no owner id, and the one permission bit there is,
// read-only, is clear on the replaced file (it may be written) as on the new.
// Nor are their other properties carried.
int ReadOwnership(int fd, Ownership& ownership) {
  static_cast<void>(fd);
  ownership = {};
  ownership.attributes.emplace();
  return 0;
}
bool CarryOwner(std::FILE* stream, const Ownership& ownership, const FileSystemCalls& calls) {
  static_cast<void>(stream);
  static_cast<void>(ownership);
  static_cast<void>(calls);
  return true;
}
int GivePermissions(std::FILE* stream, const Ownership& ownership) {
  static_cast<void>(stream);
  static_cast<void>(ownership);
  return 0;
}
bool CarryAttributes(std::FILE* stream, const Attributes& attributes,
                     const FileSystemCalls& calls) {
  static_cast<void>(stream);
  static_cast<void>(calls);
  return attributes.empty();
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
// A terminal never becomes the controlling one (Linux never makes a
// write-only one so; POSIX leaves it to the system), and a pipe that nobody
// reads is refused (ENXIO) instead of waiting for a reader that may never
// come; writes then wait as usual.
int OpenExisting(const char* path) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
int CloseDescriptor(int fd) {
  return close(fd);
}
int DuplicateDescriptor(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
std::FILE* StreamOf(int fd) {
  return fdopen(fd, "wb");
}
int CutAtPosition(std::FILE* stream) {
  const off_t position = ftello(stream);
  return position < 0 ? -1 : ftruncate(fileno(stream), position);
}
int FlushToDisk(std::FILE* stream) {
  return fsync(fileno(stream));
}
int SetOwner(int fd, unsigned long user, unsigned long group) {
  return fchown(fd, static_cast<uid_t>(user), static_cast<gid_t>(group));
}
int SetAttribute(int fd, const char* name, const void* value, std::size_t size) {
  return fsetxattr(fd, name, value, size, 0);
}

// The whole of what a call that fills a buffer gives: it is asked for the
// size first, and asked again where that grew meanwhile.
template <typename Call>
bool ReadWhole(const Call& call, std::string& content) {
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) {
      return false;
    }
    content.resize(static_cast<std::size_t>(size));
    const ssize_t given = call(content.data(), content.size());
    if (given >= 0) {
      content.resize(static_cast<std::size_t>(given));
      return true;
    }
    if (errno != ERANGE) {
      return false;
    }
  }
}

// A file system without extended attributes gives a file none.
std::optional<Attributes> ReadAttributes(int fd) {
  std::string names;
  if (!ReadWhole([fd](char* list, std::size_t size) { return flistxattr(fd, list, size); },
                 names)) {
    return errno == ENOTSUP ? std::optional<Attributes>(std::in_place) : std::nullopt;
  }
  Attributes attributes;
  // Each name ends with a NUL.
  for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
    const char* name = names.c_str() + start;
    std::string value;
    if (!ReadWhole([fd, name](char* buffer,
                              std::size_t size) { return fgetxattr(fd, name, buffer, size); },
                   value)) {
      return std::nullopt;
    }
    attributes.push_back({name, std::move(value)});
  }
  return attributes;
}

int ReadOwnership(int fd, Ownership& ownership) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return -1;
  }
  ownership = {static_cast<fs::perms>(status.st_mode & 07777), status.st_uid, status.st_gid,
               ReadAttributes(fd)};
  return 0;
}
// Only a privileged process may give a file to another owner, or to a group
// that it is not in; a new file of another owner would give the target away.
bool CarryOwner(std::FILE* stream, const Ownership& ownership, const FileSystemCalls& calls) {
  return calls.setOwner(fileno(stream), ownership.user, ownership.group) == 0;
}
// After the owner: a change of owner takes the set-user-ID and set-group-ID
// bits.
int GivePermissions(std::FILE* stream, const Ownership& ownership) {
  return fchmod(fileno(stream), static_cast<mode_t>(ownership.permissions));
}
// After the permission bits, which would rewrite an access control list's
// mask with the group's bits.
bool CarryAttributes(std::FILE* stream, const Attributes& attributes,
                     const FileSystemCalls& calls) {
  const int fd = fileno(stream);
  return std::ranges::all_of(attributes, [fd, &calls](const auto& attribute) {
    return calls.setAttribute(fd, attribute.name.c_str(), attribute.value.data(),
                              attribute.value.size()) == 0;
  });
}
// Runs in a signal handler too: unlink is async-signal-safe.
void RemoveFile(void* path) {
  unlink(static_cast<const char*>(path));
}
#endif

struct FileCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
    std::error_code unknown;  // the system's own lookup refused a name that cannot be looked at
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

// A new file in the place of a regular one would part it from its other
// names (hard links), or would take the place of nothing but a name that a
// removed file had (one that only a descriptor's link such as /dev/fd/3 names).
bool MustStayInPlace(const std::string& name) {
  std::error_code unknown;  // as above
  return fs::hard_link_count(name, unknown) != 1;
}

// What keeps a new file from being made beside the target or from taking its
// place although the target may be written: the directory's permissions or
// its rules (a sticky directory).
bool IsRefusal(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// Opening the file for writing is the one sure test that it may be written.
std::error_code OwnershipOfWritable(const char* name, Ownership& ownership) {
  const int fd = OpenExisting(name);
  if (fd < 0) {
    return LastError();
  }
  const std::error_code error = ReadOwnership(fd, ownership) != 0 ? LastError() : std::error_code{};
  CloseDescriptor(fd);
  return error;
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

// The stream's own failure, else the first step's that failed.
std::error_code CloseStream(std::FILE* stream, std::error_code error) {
  if (std::fclose(stream) != 0 && !error) {
    error = LastError();
  }
  return error;
}

std::error_code Copy(std::FILE* from, std::FILE* to) {
  char block[4096];
  std::size_t size = 0;
  while ((size = std::fread(block, 1, sizeof block, from)) > 0) {
    if (std::fwrite(block, 1, size, to) != size) {
      return LastError();
    }
  }
  return std::ferror(from) != 0 ? LastError() : std::error_code{};
}

// Whether the new file got all of the replaced one's owner, group, permission
// bits and extended attributes; error says why giving the permission bits
// failed.
bool CarryOver(std::FILE* stream, const Ownership& ownership, const FileSystemCalls& calls,
               std::error_code& error) {
  if (!CarryOwner(stream, ownership, calls)) {
    return false;
  }
  if (GivePermissions(stream, ownership) != 0) {
    error = LastError();
    return false;
  }
  return CarryAttributes(stream, *ownership.attributes, calls);
}

}  // namespace

FileSystemCalls SystemFileCalls() {
  return {
      [](const std::string& name, std::error_code& error) { return fs::status(name, error); },
      FlushToDisk,
#if !defined(_WIN32)
      SetOwner,
      SetAttribute,
#endif
  };
}

ReplacementFile::ReplacementFile(const std::string& target, FileSystemCalls calls)
    : calls_(std::move(calls)), name_(target) {
  const fs::file_status status = LookUp();
  if (!error_) {
    target_ = FollowLinks(name_, error_);
  }
  if (error_) {
    return;
  }
  if (const int stream = StandardStreamOf(name_); stream >= 0) {
    OpenStandardStream(stream);
    return;
  }
  if (!fs::exists(status) && !target_.filename().empty()) {
    OpenBeside();
  } else if (!fs::is_regular_file(status)) {
    OpenInPlace(Placement::kStreamed);
  } else if (MustStayInPlace(name_)) {
    OpenInPlace(Placement::kInPlace);
  } else {
    OpenReplacing();
  }
}

// The links that the system follows for this process are the only ones that
// Save follows: the system's refusal is never taken for a name that leads to
// nothing, and a name that leads to nothing yet is no failure.
fs::file_status ReplacementFile::LookUp() {
  std::error_code error;
  const fs::file_status status = calls_.lookUp(name_, error);
  if (error && status.type() != fs::file_type::not_found) {
    error_ = error;
  }
  return status;
}

// A regular file that may be written: a new file is to take its place, or,
// where none can be made beside it or its attributes cannot be known, it is
// written in place.
void ReplacementFile::OpenReplacing() {
  Ownership ownership{};
  error_ = OwnershipOfWritable(name_.c_str(), ownership);
  if (error_) {
    return;
  }
  replaced_ = std::move(ownership);
  if (!replaced_->attributes) {
    OpenInPlace(Placement::kInPlace);
    return;
  }
  OpenBeside();
  if (IsRefusal(error_)) {
    error_.clear();
    OpenInPlace(Placement::kInPlace);
  }
}

ReplacementFile::~ReplacementFile() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
  }
  Discard();
}

// By the name as given, which the system follows as it opens it (a name such
// as /dev/stdout is a link that only the system can follow).
void ReplacementFile::OpenInPlace(Placement placement) {
  placement_ = placement;
  StreamFrom(OpenExisting(name_.c_str()));
}

// Standard output or error goes on where it stands, after what the program
// printed: opened again by its name, a file would be written from its start,
// and replaced, it would lose all that. Standard input is no place to write.
void ReplacementFile::OpenStandardStream(int fd) {
  placement_ = Placement::kStreamed;
  if (fd == 0) {
    error_ = StandardInputRefusal();
    return;
  }
  std::fflush(stdout);
  StreamFrom(DuplicateDescriptor(fd));
}

void ReplacementFile::StreamFrom(int fd) {
  stream_ = fd < 0 ? nullptr : StreamOf(fd);
  if (stream_ == nullptr) {
    error_ = LastError();
    if (fd >= 0) {
      CloseDescriptor(fd);
    }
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
    const int fd = OpenNew(name.c_str(), replaced_.has_value());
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

// The new file, complete: its owner, permission bits and extended attributes
// are given before it is flushed to the disk, so that they are there once it
// takes the place. carried turns false where one of them cannot be given: the
// content then goes into the target in place, and the new file need not
// reach the disk.
std::error_code ReplacementFile::CloseNewFile(std::FILE* stream, bool& carried) const {
  std::error_code error;
  if (std::fflush(stream) != 0) {
    error = LastError();
  } else {
    carried = !replaced_ || CarryOver(stream, *replaced_, calls_, error);
    if (carried && calls_.flushToDisk(stream) != 0) {
      error = LastError();
    }
  }
  return CloseStream(stream, error);
}

// A regular file written in place loses what lay beyond the new content.
std::error_code ReplacementFile::CloseInPlace(std::FILE* stream, bool regularFile) const {
  std::error_code error;
  if (std::fflush(stream) != 0 ||
      (regularFile && (CutAtPosition(stream) != 0 || calls_.flushToDisk(stream) != 0))) {
    error = LastError();
  }
  return CloseStream(stream, error);
}

// Where the directory refuses the new file the target's place, the target is
// written in place.
std::error_code ReplacementFile::TakePlace() {
  std::error_code error;
  fs::rename(temporary_, target_, error);
  if (!error) {
    removal_.reset();
    temporary_.clear();
  } else if (replaced_ && IsRefusal(error)) {
    error = CopyInPlace();
  }
  return error;
}

// The complete new file, which could not take the target's place, goes into
// the target. It is read back by its name: a sticky directory that refused it
// the place lets no one else rename or remove it meanwhile, and elsewhere only
// one who could replace the target itself could.
std::error_code ReplacementFile::CopyInPlace() {
  const File from{std::fopen(temporary_.c_str(), "rb")};
  if (!from) {
    return LastError();
  }
  OpenInPlace(Placement::kInPlace);
  if (stream_ == nullptr) {
    return error_;
  }
  std::FILE* to = std::exchange(stream_, nullptr);
  const std::error_code copied = Copy(from.get(), to);
  return copied ? CloseStream(to, copied) : CloseInPlace(to, true);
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
  std::FILE* stream = std::exchange(stream_, nullptr);
  if (temporary_.empty()) {
    return CloseInPlace(stream, placement_ == Placement::kInPlace);
  }
  bool carried = true;
  std::error_code error = CloseNewFile(stream, carried);
  if (!error && TerminationWaiting()) {
    error = std::make_error_code(std::errc::interrupted);
  }
  if (!error) {
    error = carried ? TakePlace() : CopyInPlace();
  }
  Discard();
  return error;
}
