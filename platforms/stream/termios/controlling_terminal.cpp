#include "platforms/stream/termios/controlling_terminal.h"

#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace termios_platform {

namespace {

// /dev/tty: whichever terminal the opening process controls from.
const dev_t kOwnTerminal = makedev(5, 0);

// The fields of /proc/PID/stat after the command in parentheses, which may
// itself hold blanks and parentheses: state, ppid, pgrp, session, tty_nr.
constexpr int kFieldsBeforeTerminal = 4;

// The kernel's encoding of a device number in tty_nr and TIOCGDEV: the
// minor's low byte, the major's twelve bits above it, the minor's other bits
// above those.
dev_t DecodeDeviceNumber(unsigned long encoded) {
  const unsigned int major = (encoded >> 8) & 0xFFFU;
  const unsigned int minor = (encoded & 0xFFU) | ((encoded >> 12) & 0xFFF00U);
  return makedev(major, minor);
}

std::string ReadLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The command of a stat line: what stands between its first "(" and its last
// ")". Any process may name itself, so its control characters become '?': the
// name is printed to whoever runs owmem, and escape sequences in it would
// reach their terminal.
std::string CommandOf(const std::string& statLine) {
  const std::size_t open = statLine.find('(');
  const std::size_t close = statLine.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) {
    return {};
  }
  std::string command = statLine.substr(open + 1, close - open - 1);
  std::ranges::replace_if(
      command, [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; }, '?');
  return command;
}

std::optional<pid_t> ProcessId(const std::string& name) {
  char* end = nullptr;
  const long pid = std::strtol(name.c_str(), &end, 10);
  if (name.empty() || *end != '\0' || pid <= 0) {
    return std::nullopt;
  }
  return static_cast<pid_t>(pid);
}

}  // namespace

std::optional<dev_t> ControllingTerminalOf(const std::string& statLine) {
  const std::size_t close = statLine.rfind(')');
  if (close == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(statLine.substr(close + 1));
  std::string skipped;
  for (int field = 0; field < kFieldsBeforeTerminal; ++field) {
    fields >> skipped;
  }
  long terminal = 0;
  if (!(fields >> terminal) || terminal == 0) {
    return std::nullopt;
  }
  return DecodeDeviceNumber(static_cast<unsigned long>(terminal));
}

std::optional<ControllingProcess> ProcessControlledFrom(dev_t device,
                                                        const std::string& procRoot) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(procRoot, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<pid_t> pid = ProcessId(entry->path().filename().string());
    if (!pid) {
      continue;
    }
    // A process that has ended meanwhile has no stat to read: it controls nothing.
    const std::string line = ReadLine(entry->path() / "stat");
    if (ControllingTerminalOf(line) == device) {
      return ControllingProcess{*pid, CommandOf(line)};
    }
  }
  return std::nullopt;
}

dev_t TerminalBehind(int fd, dev_t node) {
#if defined(TIOCGDEV)
  unsigned int behind = 0;
  if (ioctl(fd, TIOCGDEV, &behind) == 0) {
    return DecodeDeviceNumber(behind);
  }
#else
  static_cast<void>(fd);
#endif
  return node;
}

// A process's controlling terminal is always the one behind the node by
// which it was opened, so that is the one looked for.
std::string SomeonesConsole(dev_t node, dev_t behind, const std::string& procRoot) {
  if (node == kOwnTerminal) {
    return "this program's own terminal, not an adapter";
  }
  const std::optional<ControllingProcess> controller = ProcessControlledFrom(behind, procRoot);
  if (!controller) {
    return {};
  }
  return "the controlling terminal of process " + std::to_string(controller->pid) + " (" +
         controller->command + "), not an adapter";
}

}  // namespace termios_platform
