#include "progress/progress_line.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// How many characters of progress text stand before the cursor.
std::size_t shownLength = 0;

// Asked each time, so that a standard error redirected meanwhile is respected.
bool StandardErrorIsATerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

void WriteToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

std::string Back(std::size_t length) {
  return std::string(length, '\b');
}

std::string Blanks(std::size_t length) {
  return std::string(length, ' ');
}

}  // namespace

void ShowProgress(const char* task, unsigned done, unsigned total) {
  if (!StandardErrorIsATerminal()) {
    return;
  }
  char text[64];
  const int length = std::snprintf(text, sizeof text, " %s %u/%u", task, done, total);
  if (length <= 0) {
    return;
  }
  const auto newLength = static_cast<std::size_t>(length) < sizeof text
                             ? static_cast<std::size_t>(length)
                             : sizeof text - 1;
  std::string update = Back(shownLength) + std::string(text, newLength);
  // A shorter text leaves blanks over the end of the longer one.
  if (newLength < shownLength) {
    update += Blanks(shownLength - newLength) + Back(shownLength - newLength);
  }
  shownLength = newLength;
  WriteToStandardError(update);
}

void EraseProgress() {
  if (shownLength == 0) {
    return;
  }
  WriteToStandardError(Back(shownLength) + Blanks(shownLength) + Back(shownLength));
  shownLength = 0;
}
