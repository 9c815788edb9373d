// How the POSIX back end words a failed system call in its messages.
#pragma once

#include <cstring>
#include <string>

namespace serial {

inline std::string SystemReason(const char* step, int error) {
  return std::string(step) + ": " + std::strerror(error);
}

}  // namespace serial
