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

// The terminal open on fd, whose device node is numbered node: where the node
// stands for another terminal (/dev/console, /dev/tty0, /dev/tty), the one it
// stands for as the system says (TIOCGDEV); else, or where the system cannot
// say, node.
dev_t TerminalBehind(int fd, dev_t node);

// Why the terminal whose node is numbered node, standing for the terminal
// numbered behind, is someone's console rather than an adapter: this
// program's own terminal (the node /dev/tty), or one that a process among
// those in procRoot controls from (a shell's, a getty's); empty when neither.
std::string SomeonesConsole(dev_t node, dev_t behind, const std::string& procRoot);

}  // namespace termios_platform
