#include "progress/progress_line.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>

#include "process/termination.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The longest progress text, its terminating null included.
constexpr std::size_t kTextCapacity = 64;

// How many characters of progress text stand before the cursor. A signal
// handler (on Windows the console handler's thread) reads it to take the
// text off when the program ends meanwhile.
std::atomic<std::size_t> shownLength{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

// Backspaces, blanks or both, made without allocating, so that a signal
// handler can make them too.
class Motion {
 public:
  Motion& Back(std::size_t count) { return Repeat('\b', count); }
  Motion& Blanks(std::size_t count) { return Repeat(' ', count); }
  Motion& Text(std::string_view text) {
    for (const char c : text) {
      Append(c);
    }
    return *this;
  }

  // Back over the last length characters, blanks on them, back again.
  Motion& Erase(std::size_t length) { return Back(length).Blanks(length).Back(length); }

  std::string_view View() const { return {bytes_.data(), size_}; }

 private:
  Motion& Repeat(char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Append(c);
    }
    return *this;
  }

  void Append(char c) {
    if (size_ < bytes_.size()) {
      bytes_[size_++] = c;
    }
  }

  // Enough to erase the longest text and show the next one.
  std::array<char, 4 * kTextCapacity> bytes_{};
  std::size_t size_ = 0;
};

bool StandardErrorIsATerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

void WriteToStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Async-signal-safe: straight to the descriptor, past stdio.
void WriteToStandardErrorDescriptor(std::string_view text) {
  constexpr int kErrorDescriptor = 2;
  while (!text.empty()) {
#if defined(_WIN32)
    const int written = _write(kErrorDescriptor, text.data(), static_cast<unsigned>(text.size()));
#else
    const ssize_t written = write(kErrorDescriptor, text.data(), text.size());
#endif
    if (written <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

constexpr ProgressOutput kStandardError = {StandardErrorIsATerminal, WriteToStandardError};
ProgressOutput output = kStandardError;

// A terminating signal leaves the screen as the program's end would.
void EraseAtTermination(void* /*context*/) {
  WriteToStandardErrorDescriptor(Motion().Erase(shownLength.load()).View());
}

// The text on the screen and its length in shownLength change together: a
// signal meanwhile waits, so that the termination action erases exactly what
// is shown. The action is registered while a text is shown.
void Replace(const Motion& update, std::size_t newLength) {
  const TerminationHold hold;
  output.write(update.View());
  const std::size_t oldLength = shownLength.exchange(newLength);
  if (oldLength == 0 && newLength != 0) {
    AddTerminationAction(EraseAtTermination, nullptr);
  } else if (oldLength != 0 && newLength == 0) {
    RemoveTerminationAction(EraseAtTermination, nullptr);
  }
}

}  // namespace

ProgressOutput StandardErrorProgress() {
  return kStandardError;
}

void UseProgressOutput(const ProgressOutput& newOutput) {
  output = newOutput;
}

void ShowProgress(const char* task, unsigned done, unsigned total) {
  if (!output.shown()) {
    return;
  }
  char text[kTextCapacity];
  const int length = std::snprintf(text, sizeof text, " %s %u/%u", task, done, total);
  if (length <= 0) {
    return;
  }
  const auto newLength = static_cast<std::size_t>(length) < sizeof text
                             ? static_cast<std::size_t>(length)
                             : sizeof text - 1;
  const std::size_t oldLength = shownLength.load();
  Motion update;
  update.Back(oldLength).Text({text, newLength});
  // A shorter text leaves blanks over the end of the longer one.
  if (newLength < oldLength) {
    update.Blanks(oldLength - newLength).Back(oldLength - newLength);
  }
  Replace(update, newLength);
}

void EraseProgress() {
  const std::size_t oldLength = shownLength.load();
  if (oldLength == 0) {
    return;
  }
  Replace(Motion().Erase(oldLength), 0);
}
