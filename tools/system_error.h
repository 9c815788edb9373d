// A failed system call of owsim's, thrown with errno as the call left it.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace owsim {

[[noreturn]] inline void ThrowSystemError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace owsim
