/*
 * Points the descriptors of standard output and standard error at temporary files while a body
 * runs, then puts them back and returns what the files hold.
 */
#include "tests/support/capture.h"

#include <unistd.h>

#include <cstdio>

#include "tests/support/temporary_files.h"

namespace {

class Redirection {
 public:
  Redirection(std::FILE* stream, int descriptor)
      : stream_(stream), descriptor_(descriptor), file_(OpenTemporaryFile()) {
    // Text already buffered must reach the real stream before the descriptor moves, or it would
    // land in the capture.
    std::fflush(stream_);
    saved_ = dup(descriptor_);
    dup2(fileno(file_), descriptor_);
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  std::string Finish() {
    // Flushed before the descriptor is restored, or the body's buffered text would miss the file.
    std::fflush(stream_);
    dup2(saved_, descriptor_);
    close(saved_);
    std::string text;
    std::rewind(file_);
    for (int c = std::getc(file_); c != EOF; c = std::getc(file_)) {
      text.push_back(static_cast<char>(c));
    }
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* stream_;
  int descriptor_;
  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace

CapturedOutput CaptureOutput(const std::function<void()>& body) {
  Redirection out(stdout, STDOUT_FILENO);
  Redirection err(stderr, STDERR_FILENO);
  body();
  CapturedOutput captured;
  captured.err = err.Finish();
  captured.out = out.Finish();
  return captured;
}
