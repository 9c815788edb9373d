/*
 * Turns a Win32 error code into one line of text through a fixed local buffer, falling back to the
 * number when no text remains.
 */
#include "platforms/stream/win32/system_error_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>

namespace win32_platform {

std::string SystemErrorText(std::uint32_t error) {
  std::array<char, 512> text{};
  // Without the ignore-inserts flag, a message containing %1 would call for arguments that are not
  // passed here.
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      text.data(), static_cast<DWORD>(text.size()), nullptr);
  std::string message(text.data(), length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace win32_platform
