// The platform operations on a real PC under Linux on x86: the UART through its
// I/O ports, the COM port table from the BIOS data area in physical memory,
// checked against the kernel's list of serial ports. Both need root or
// CAP_SYS_RAWIO; without them every port counts as absent.

#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "link/platform.h"
#include "platforms/clock/ticks.h"
#include "platforms/register/port_io/com_port_bases.h"

namespace {

constexpr char kProgram[] = "owmem-pcio";
constexpr char kPhysicalMemory[] = "/dev/mem";
constexpr char kIoPorts[] = "/proc/ioports";
constexpr off_t kComPortTableAddress = 0x400;  // segment 0x40, offset 0

// The bytes of the table, or the error that kept them.
int ReadComPortTableBytes(std::array<std::uint8_t, std::size_t{2} * kComPortCount>& bytes) {
  const int fd = open(kPhysicalMemory, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  const ssize_t count = pread(fd, bytes.data(), bytes.size(), kComPortTableAddress);
  const int readError = count < 0 ? errno : EIO;
  close(fd);
  return count == static_cast<ssize_t>(bytes.size()) ? 0 : readError;
}

std::optional<ComPortTable> ReadComPortTableFromMemory(std::string& problem) {
  std::array<std::uint8_t, std::size_t{2} * kComPortCount> bytes{};
  if (const int error = ReadComPortTableBytes(bytes); error != 0) {
    problem = std::string("cannot read the COM port table from ") + kPhysicalMemory + ": " +
              std::strerror(error) + "; it needs " + kPhysicalMemory +
              " and root (or CAP_SYS_RAWIO)";
    return std::nullopt;
  }
  ComPortTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return table;
}

std::optional<std::string> ReadIoPorts(std::string& problem) {
  std::ifstream file(kIoPorts);
  std::ostringstream text;
  if (!(file && text << file.rdbuf())) {
    problem = std::string("cannot read ") + kIoPorts + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return text.str();
}

ComPortBases& Bases() {
  static ComPortBases bases({ReadComPortTableFromMemory, ReadIoPorts});
  return bases;
}

// Port I/O without access would kill the process, so a base is only handed
// out once ioperm has granted its eight ports; the answer holds for the run,
// and a refusal is reported once.
bool GainPortAccess(std::uint16_t base) {
  static std::map<std::uint16_t, bool> access;
  if (const auto known = access.find(base); known != access.end()) {
    return known->second;
  }
  const bool granted = ioperm(base, kUartPortCount, 1) == 0;
  if (!granted) {
    std::fprintf(stderr,
                 "%s: no access to I/O ports 0x%x-0x%x: %s; it needs root (or CAP_SYS_RAWIO)\n",
                 kProgram, base, base + kUartPortCount - 1, std::strerror(errno));
  }
  access.emplace(base, granted);
  return granted;
}

std::uint16_t Port(std::uint16_t base, std::uint8_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

}  // namespace

// Only bases that ReadComPortBase handed out arrive here, so access is granted.
void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  outb(value, Port(base, offset));
}

std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  return inb(Port(base, offset));
}

std::uint16_t ReadComPortBase(std::uint8_t number) {
  const std::uint16_t base = Bases().Base(number);
  return base != 0 && GainPortAccess(base) ? base : 0;
}

// Under a protected-mode system the BIOS count stands still, so the monotonic
// clock stands in for it at the same rate.
std::uint32_t ReadTickCount() {
  return ticks::MonotonicTickCount();
}
