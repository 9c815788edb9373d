// Temporary files for tests, on every platform the tests run on (POSIX and
// Windows): what fmemopen and mkdtemp give where they exist.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// A new empty file for reading and writing in binary mode under the system's
// temporary directory, gone once it is closed. Unlike std::tmpfile, it is
// private to this process on Windows too and needs no right to the drive's
// root folder. Throws std::runtime_error when none can be made.
std::FILE* OpenTemporaryFile();

// A stream that reads text byte for byte and then ends; the caller closes it.
std::FILE* OpenTextStream(std::string_view text);

// All that the file at path holds, read byte for byte; empty where it
// cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A new empty directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Removes everything in it, so that one use cannot see another's files.
  void Clear() const;

 private:
  std::filesystem::path path_;
};
