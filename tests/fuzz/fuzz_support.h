// What the fuzz targets share: a property that must hold, and a private
// directory for the files that the program under test creates.
#pragma once

#include <filesystem>
#include <string>

// Ends the run as a finding when condition is false; assert() would vanish
// from optimised builds.
void Require(bool condition, const char* property);

// A fresh directory of its own under the system's temporary directory,
// removed with everything in it at the end of the process.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Removes everything in it, so that one input cannot see another's files.
  void Clear() const;

 private:
  std::filesystem::path path_;
};

// Makes directory the working directory until the end of the scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& directory);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};
