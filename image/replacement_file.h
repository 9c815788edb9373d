// A file written so that its old content is never lost: the new content goes
// into a new file beside the target, which takes the target's place only once
// it has been written, flushed to the disk and closed. Until then, and on any
// failure or a terminating signal (through process/termination.h), the target
// is as it was and the new file is removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "process/termination.h"

class ReplacementFile {
 public:
  // Opens the new file for target; a symbolic link is followed to the file it
  // names, which is the one replaced. An existing target must be writable.
  // A target that is not a regular file (a device, a pipe) has no place to be
  // taken and is written in place. Stream() is open in binary mode, so that
  // the bytes written are the file's on every system; it is nullptr when
  // nothing could be opened, and Error() says why.
  explicit ReplacementFile(const std::string& target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // A new file that was not committed is removed.
  ~ReplacementFile();

  std::FILE* Stream() const { return stream_; }
  const std::error_code& Error() const { return error_; }

  // Closes the new file and puts it in the target's place with the target's
  // permission bits. The failure of the first step that failed, the target
  // then being untouched; an empty code when the file took its place.
  std::error_code Commit();

 private:
#if defined(_WIN32)
  // Ctrl-C's handler runs on a thread of its own, and Windows cannot remove a
  // file that is open: the handler waits until this object is gone, and once
  // a Ctrl-C waits, the new file is removed rather than put in place.
  const TerminationHold untilDone_;
#endif

  void OpenInPlace();
  void OpenBeside();
  void Discard();

  std::filesystem::path target_;                       // with its links followed
  std::string temporary_;                              // the new file; empty when writing in place
  std::optional<std::filesystem::perms> permissions_;  // those of the replaced file
  std::optional<ScopedTerminationAction> removal_;     // of the new file, at a signal
  std::FILE* stream_ = nullptr;
  std::error_code error_;
};
