// A file written so that its old content is never lost: the new content goes
// into a new file beside the target, which takes the target's place only once
// it has been written, flushed to the disk and closed. Until then, and on any
// failure or a terminating signal (through process/termination.h), the target
// is as it was and the new file is removed.
//
// Where no new file can take the target's place but the target itself may be
// written, the target is written in place instead: from its start, cut after
// the new content (never emptied first) and flushed to the disk. That is so
// where the target's directory may not be written, where the directory's rules
// keep a new file from taking the place of another's (a sticky directory),
// where the target has more names than one (hard links, which all see the new
// content), where a new file cannot be given the target's owner and group or
// one of its extended attributes (an access control list among them), and
// where the name is no regular file (a device, a pipe).
//
// A name that is the same file as standard output or standard error is
// written through that stream's open file, where it stands (standard output
// flushed first), and never cut or replaced; one that is the same file as
// standard input is refused.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "process/termination.h"

// The system's calls on which the outcome rests, which a test may replace to
// make one fail as the system would. Each reports a failure as the system
// does: the error code, or -1 with errno.
struct FileSystemCalls {
  // The system's own look at a name, through the links that it follows for us
  // (std::filesystem::status).
  std::function<std::filesystem::file_status(const std::string& name, std::error_code& error)>
      lookUp;
  // Flushes what was written to the stream's file onto the disk.
  std::function<int(std::FILE* stream)> flushToDisk;
#if !defined(_WIN32)
  // Gives the file of fd the owner and group (fchown).
  std::function<int(int fd, unsigned long user, unsigned long group)> setOwner;
  // Gives the file of fd the extended attribute name (fsetxattr).
  std::function<int(int fd, const char* name, const void* value, std::size_t size)> setAttribute;
#endif
};

// The calls of the system the program runs on.
FileSystemCalls SystemFileCalls();

class ReplacementFile {
 public:
  // Where Commit puts the content.
  enum class Placement {
    kReplaced,  // a new file, now in the target's place (or where there was none)
    kInPlace,   // the regular file itself, overwritten
    kStreamed,  // no regular file, or a standard output: written to where it stands
  };

  // Opens the new file for target; a symbolic link is followed to the file it
  // names, which is the one replaced. A name that the system refuses to look
  // up for this process (a link that it will not follow, as Linux protects
  // links in sticky directories) is refused with the system's reason, even
  // where it would lead to nothing yet. An existing target must be writable.
  // Stream() is open in binary mode, so that the bytes written are the file's
  // on every system; it is nullptr when nothing could be opened, and Error()
  // says why. Written in place, the stream writes into the target itself:
  // give it the whole content once it is known.
  explicit ReplacementFile(const std::string& target, FileSystemCalls calls = SystemFileCalls());
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // A new file that was not committed is removed.
  ~ReplacementFile();

  std::FILE* Stream() const { return stream_; }
  const std::error_code& Error() const { return error_; }
  // Final once Commit has returned: a new file that could not take the
  // target's place is written into the target in place.
  Placement Where() const { return placement_; }

  // Closes the new file and puts it in the target's place with the target's
  // owner, group, permission bits and extended attributes; where it cannot be
  // given them all, the content goes into the target in place (Where() then
  // says so). Nothing takes the place while a terminating signal waits
  // (one held off, or a Ctrl-C whose handler waits for this object). The
  // failure of the first step that failed, the target then being untouched
  // (unless written in place); an empty code when the content is in place.
  std::error_code Commit();

  struct ExtendedAttribute {
    std::string name;
    std::string value;
  };

  // Of the replaced file: what the new file must take over to stand for it.
  struct Ownership {
    std::filesystem::perms permissions;
    unsigned long user;  // the owner and group ids where files have them, else 0
    unsigned long group;
    // Which the new file must take over all, else the target is written in
    // place; none on Windows, and none known where they could not be read.
    std::optional<std::vector<ExtendedAttribute>> attributes;
  };

 private:
#if defined(_WIN32)
  // Ctrl-C's handler runs on a thread of its own, and Windows cannot remove a
  // file that is open: the handler waits until this object is gone, and once
  // a Ctrl-C waits, the new file is removed rather than put in place.
  const TerminationHold untilDone_;
#endif

  std::filesystem::file_status LookUp();
  void OpenReplacing();
  void OpenInPlace(Placement placement);
  void OpenStandardStream(int fd);
  void StreamFrom(int fd);
  void OpenBeside();
  std::error_code CloseNewFile(std::FILE* stream, bool& carried) const;
  std::error_code CloseInPlace(std::FILE* stream, bool regularFile) const;
  std::error_code TakePlace();
  std::error_code CopyInPlace();
  void Discard();

  FileSystemCalls calls_;
  std::string name_;                                // as given, by which a file is written in place
  std::filesystem::path target_;                    // with its links followed
  std::string temporary_;                           // the new file; empty when writing in place
  std::optional<Ownership> replaced_;               // of the replaced file
  std::optional<ScopedTerminationAction> removal_;  // of the new file, at a signal
  std::FILE* stream_ = nullptr;
  std::error_code error_;
  Placement placement_ = Placement::kReplaced;
};
