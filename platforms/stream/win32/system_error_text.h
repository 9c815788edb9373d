// The system's own words for a Win32 error code, as Windows shows them.
#pragma once

#include <cstdint>
#include <string>

namespace win32_platform {

// FormatMessage's text without its line break; "error N" where the system
// has none.
std::string SystemErrorText(std::uint32_t error);

}  // namespace win32_platform
