/*
 * Aborts the process on a broken property, and switches the process-wide working directory for one
 * scope.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

void Require(bool condition, const char* property) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
  }
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& directory)
    : saved_(std::filesystem::current_path()) {
  std::filesystem::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
  // The error_code overload reports failure without throwing, which would terminate the program
  // here.
  std::error_code ignored;
  std::filesystem::current_path(saved_, ignored);
}
