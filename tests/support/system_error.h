// A failed system call of the test harness, thrown with its error number.
#pragma once

#include <string>
#include <system_error>

namespace harness {

[[noreturn]] inline void ThrowSystemError(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace harness
