// What the fuzz targets share: a property that must hold, and a private
// directory for the files that the program under test creates.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temporary_files.h"

// Ends the run as a finding when condition is false; assert() would vanish
// from optimised builds.
void Require(bool condition, const char* property);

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
