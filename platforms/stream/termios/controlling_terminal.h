// Whether a terminal is some process's controlling terminal: a shell's, a
// getty's, this program's own. Such a terminal is someone's console, not an
// adapter, and writing slot bytes to it would reach whoever works there.
// Linux says which terminal each process controls from only in its
// /proc/PID/stat, so every process there is looked at.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace termios_platform {

struct ControllingProcess {
  pid_t pid;
  std::string command;  // as the kernel names it, up to 15 characters
};

// The terminal device number that one line of /proc/PID/stat names as the
// process's controlling terminal, or nothing when it has none or the line
// cannot be read.
std::optional<dev_t> ControllingTerminalOf(const std::string& statLine);

// A process, among those in procRoot (/proc but for tests), whose controlling
// terminal is the device numbered device; nothing when none is.
std::optional<ControllingProcess> ProcessControlledFrom(dev_t device,
                                                        const std::string& procRoot);

}  // namespace termios_platform
