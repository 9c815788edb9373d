#include "tools/slave_link.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "tools/system_error.h"

namespace owsim {

namespace {

constexpr std::string_view kLockHeader = "owsim link to ";
// A lock file that goes and comes again each time it is looked at is given up on.
constexpr int kAttempts = 10;

std::string LockText(const std::string& target) {
  return std::string(kLockHeader) + target + "\n";
}

// The whole file, which lock files keep small.
std::string ReadSmallFile(int fd, const std::string& path) {
  std::array<char, PATH_MAX + kLockHeader.size() + 2> text{};
  const ssize_t length = pread(fd, text.data(), text.size(), 0);
  if (length < 0) {
    ThrowSystemError(path);
  }
  return {text.data(), static_cast<std::size_t>(length)};
}

// 0, or the errno value of the failed call.
int WriteSmallFile(int fd, const std::string& text) {
  if (ftruncate(fd, 0) != 0) {
    return errno;
  }
  const ssize_t written = pwrite(fd, text.data(), text.size(), 0);
  if (written < 0) {
    return errno;
  }
  return static_cast<std::size_t>(written) == text.size() ? 0 : EIO;
}

// A write lock on the whole file: 0, or the errno value of the failed call.
int LockWhole(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLK, &whole) == 0 ? 0 : errno;
}

// The process that holds a lock on the file: 0 when nobody does any more,
// -1 when that process cannot be named here (another PID namespace).
pid_t LockHolder(int fd, const std::string& path) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &whole) != 0) {
    ThrowSystemError(path);
  }
  if (whole.l_type == F_UNLCK) {
    return 0;
  }
  return whole.l_pid > 0 ? whole.l_pid : -1;
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::optional<std::string> LinkText(const std::string& path) {
  std::array<char, PATH_MAX> text{};
  const ssize_t length = readlink(path.c_str(), text.data(), text.size());
  if (length < 0 || static_cast<std::size_t>(length) == text.size()) {
    return std::nullopt;
  }
  return std::string(text.data(), static_cast<std::size_t>(length));
}

std::runtime_error NotOwsimsLock(const std::string& path) {
  return std::runtime_error(path + ": not a lock file of owsim's; left alone");
}

std::runtime_error AnotherUsers(const std::string& path, const char* what) {
  return std::runtime_error(path + ": another user's " + what + "; left alone");
}

}  // namespace

LinkLock::LinkLock(const std::string& linkPath, uid_t owner)
    : linkPath_(linkPath), path_(linkPath + ".lock"), owner_(owner) {}

LinkLock::~LinkLock() {
  if (owned_ && StillInPlace() && unlink(path_.c_str()) != 0) {
    std::perror(path_.c_str());
  }
}

std::optional<std::string> LinkLock::Take(const std::string& target) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    file_.Reset(open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file_.IsOpen()) {
      if (errno == ELOOP || errno == EISDIR) {
        throw NotOwsimsLock(path_);
      }
      if (errno != ENOENT) {
        ThrowSystemError(path_);
      }
      if (CreateInPlace(target)) {
        owned_ = true;
        return std::nullopt;
      }
      continue;  // another owsim made one first
    }
    if (LockOpened()) {
      return RecordedTarget();
    }
  }
  throw std::runtime_error(path_ + ": keeps changing; is another owsim starting on " + linkPath_ +
                           "?");
}

void LinkLock::Record(const std::string& target) {
  if (const int error = WriteSmallFile(file_.get(), LockText(target)); error != 0) {
    throw std::system_error(error, std::generic_category(), path_);
  }
  owned_ = true;
}

// Locked and complete before it appears under its name, so that no other
// owsim ever finds it unheld and empty. False when another file took the
// name first.
bool LinkLock::CreateInPlace(const std::string& target) {
  std::string temporary = path_ + ".XXXXXX";
  termios_platform::FileDescriptor made(mkostemp(temporary.data(), O_CLOEXEC));
  if (!made.IsOpen()) {
    ThrowSystemError(linkPath_);  // where the link cannot be made either
  }
  int error = LockWhole(made.get());
  if (error == 0) {
    error = WriteSmallFile(made.get(), LockText(target));
  }
  if (error == 0 && link(temporary.c_str(), path_.c_str()) != 0) {
    error = errno;
  }
  unlink(temporary.c_str());
  if (error == EEXIST) {
    return false;
  }
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), path_);
  }
  file_ = std::move(made);
  return true;
}

// False when the file went from its name before it was locked: a new look.
bool LinkLock::LockOpened() {
  struct stat opened {};
  if (fstat(file_.get(), &opened) != 0) {
    ThrowSystemError(path_);
  }
  if (!S_ISREG(opened.st_mode)) {
    throw NotOwsimsLock(path_);
  }
  if (opened.st_uid != owner_) {
    throw AnotherUsers(path_, "lock file");
  }
  if (const int error = LockWhole(file_.get()); error != 0) {
    if (error != EAGAIN && error != EACCES) {
      throw std::system_error(error, std::generic_category(), path_);
    }
    const pid_t holder = LockHolder(file_.get(), path_);
    if (holder == 0) {
      return false;  // it has just let go: a new look
    }
    throw std::runtime_error(linkPath_ + ": in use by " +
                             (holder > 0 ? "owsim process " + std::to_string(holder)
                                         : std::string("another owsim")) +
                             " (it holds " + path_ + ")");
  }
  return StillInPlace();
}

bool LinkLock::StillInPlace() const {
  struct stat named {};
  struct stat held {};
  return stat(path_.c_str(), &named) == 0 && fstat(file_.get(), &held) == 0 &&
         SameFile(named, held);
}

std::string LinkLock::RecordedTarget() const {
  const std::string text = ReadSmallFile(file_.get(), path_);
  if (!text.starts_with(kLockHeader) || !text.ends_with('\n') ||
      text.find('\n') != text.size() - 1) {
    throw NotOwsimsLock(path_);
  }
  return text.substr(kLockHeader.size(), text.size() - kLockHeader.size() - 1);
}

SlaveLink::SlaveLink(std::string target, std::string path, uid_t owner)
    : target_(std::move(target)), path_(std::move(path)), owner_(owner), lock_(path_, owner) {
  const std::optional<std::string> previousTarget = lock_.Take(target_);
  RemoveLinkLeftBy(previousTarget);
  if (previousTarget) {
    lock_.Record(target_);
  }
  if (symlink(target_.c_str(), path_.c_str()) != 0) {
    ThrowSystemError(path_);
  }
}

// Only while it still points at this slave: someone may have put another file there.
SlaveLink::~SlaveLink() {
  if (LinkText(path_) == target_ && unlink(path_.c_str()) != 0) {
    std::perror(path_.c_str());
  }
}

// The link that the owsim which last held the lock made, if it is still
// there; anything else at the path is someone else's.
void SlaveLink::RemoveLinkLeftBy(const std::optional<std::string>& previousTarget) const {
  struct stat existing {};
  if (lstat(path_.c_str(), &existing) != 0) {
    if (errno == ENOENT) {
      return;
    }
    ThrowSystemError(path_);
  }
  if (!previousTarget || !S_ISLNK(existing.st_mode) || LinkText(path_) != previousTarget) {
    throw std::runtime_error(path_ +
                             ": exists and is not the link of an owsim that has ended; left alone");
  }
  if (existing.st_uid != owner_) {
    throw AnotherUsers(path_, "link");
  }
  if (unlink(path_.c_str()) != 0) {
    ThrowSystemError(path_);
  }
}

}  // namespace owsim
