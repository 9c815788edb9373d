// owsim's symbolic link to its terminal at a path the user chose, and the
// lock beside it that tells the link of a running owsim from one that an
// owsim which is gone left behind. Terminal numbers are reused: a dead
// owsim's link soon leads to someone else's live terminal, so the terminal
// cannot tell.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platforms/stream/termios/file_descriptor.h"

namespace owsim {

// The file at link + ".lock", held with a write lock for as long as this
// object lives. It names the terminal that its owsim linked to, so that a
// later owsim knows which link is the one left behind. Only a lock file of
// owner's (the user owsim runs as) is ever taken: another user's owsim may
// have left it, and its link is that user's.
class LinkLock {
 public:
  LinkLock(const std::string& linkPath, uid_t owner);
  LinkLock(const LinkLock&) = delete;
  LinkLock& operator=(const LinkLock&) = delete;
  // Removes the file if it is this object's.
  ~LinkLock();

  // Takes the lock file: a new one that names target, or one of owsim's that
  // no running owsim holds, whose terminal is returned; such a file becomes
  // this object's, to record target in and remove, only once that owsim's
  // link has gone and Record is called. Throws std::runtime_error when
  // another owsim holds it or the file is not owsim's or not owner's,
  // std::system_error when a call fails.
  std::optional<std::string> Take(const std::string& target);
  void Record(const std::string& target);

 private:
  bool CreateInPlace(const std::string& target);
  bool LockOpened();
  bool StillInPlace() const;
  std::string RecordedTarget() const;

  std::string linkPath_;
  std::string path_;
  uid_t owner_;
  termios_platform::FileDescriptor file_;
  bool owned_ = false;
};

// A symbolic link at path to target for as long as the object lives. A path
// that exists is taken only when it is the link of an owsim of owner's that
// is gone; anything else there is left alone (std::runtime_error). Throws
// std::system_error when a call fails.
class SlaveLink {
 public:
  SlaveLink(std::string target, std::string path, uid_t owner);
  SlaveLink(const SlaveLink&) = delete;
  SlaveLink& operator=(const SlaveLink&) = delete;
  ~SlaveLink();

 private:
  void RemoveLinkLeftBy(const std::optional<std::string>& previousTarget) const;

  std::string target_;
  std::string path_;
  uid_t owner_;
  LinkLock lock_;
};

}  // namespace owsim
