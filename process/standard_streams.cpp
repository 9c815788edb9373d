/*
 * Setup puts the null device on any closed descriptor among 0, 1 and 2 and remembers whether input
 * or output was affected. Later writes keep the first output failure with its errno. At the end,
 * these flags and the caller's read error become reports and an exit status. Setup has to run
 * first, since the other two functions rely on the flags it sets.
 */
#include "process/standard_streams.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kExitFailure = 1;

std::string programName = "owmem";
bool inputClosed = false;
bool outputFailed = false;
int outputError = 0;  // the errno of the write that failed, 0 when not known

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
constexpr std::string_view kDirectorySeparators = "/\\:";
constexpr std::string_view kProgramSuffix = ".exe";

bool IsClosed(int fd) {
  return _get_osfhandle(fd) < 0;
}
#else
constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kDirectorySeparators = "/";
constexpr std::string_view kProgramSuffix;

bool IsClosed(int fd) {
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}
#endif

std::string ProgramName(std::string_view invokedAs) {
  // With no separator, npos + 1 wraps to 0 and the whole name is kept; on Windows
  // "C:\bin\owmem.exe" gives "owmem".
  std::string_view name = invokedAs.substr(invokedAs.find_last_of(kDirectorySeparators) + 1);
  if (!kProgramSuffix.empty() && name.ends_with(kProgramSuffix)) {
    name.remove_suffix(kProgramSuffix.size());
  }
  return name.empty() ? programName : std::string(name);
}

void Report(const char* failure, int error) {
  if (error != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", programName.c_str(), failure,
                 std::generic_category().message(error).c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), failure);
  }
}

// The lowest free number is taken, and the descriptors below fd are open by
// now: the null device opens as fd, unless something odd is going on.
bool OpenNullDeviceAs(int fd) {
  const int opened = open(kNullDevice, O_RDWR);
  if (opened < 0 || opened == fd) {
    return opened == fd;
  }
  const bool moved = dup2(opened, fd) == fd;
  close(opened);
  return moved;
}

}  // namespace

void SetUpStandardStreams(const char* invokedAs) {
  if (invokedAs != nullptr) {
    programName = ProgramName(invokedAs);
  }
  for (const int fd : {0, 1, 2}) {
    if (IsClosed(fd)) {
      if (!OpenNullDeviceAs(fd)) {
        Report(kNullDevice, errno);
        std::exit(kExitFailure);
      }
      inputClosed = inputClosed || fd == 0;
      outputFailed = outputFailed || fd == 1;
    }
  }
  if (outputFailed) {
    // The null device accepts writes without error, so the closed output is recorded here with the
    // errno a write to it would have given.
    outputError = EBADF;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool WriteToStandardOutput(const char* text) {
  // Cleared so that an errno left by an earlier call is not reported as this write's.
  errno = 0;
  std::fputs(text, stdout);
  const int error = errno;
  if (std::ferror(stdout) != 0 && !outputFailed) {
    outputFailed = true;
    outputError = error;
  }
  return !outputFailed;
}

int ExitStatusAfterStreams(int status, int readError) {
  // The stream's own error flag also catches output written elsewhere; outputError may then be 0,
  // and the report gives no reason.
  const bool writeFailed = outputFailed || std::ferror(stdout) != 0;
  if (writeFailed) {
    Report("write error", outputError);
  }
  // The caller's read error takes precedence; EBADF stands in only when that is 0 and input began
  // closed.
  const int inputError = readError == 0 && inputClosed ? EBADF : readError;
  if (inputError != 0) {
    Report("read error", inputError);
  }
  return writeFailed || inputError != 0 ? kExitFailure : status;
}
