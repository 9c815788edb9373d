// The platform operations on a real PC under Linux on x86: the UART through its
// I/O ports, the COM port table from the BIOS data area in physical memory.
// Both need root or CAP_SYS_RAWIO; without them every port counts as absent.

#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "link/platform.h"

namespace {

constexpr char kProgram[] = "owmem-pcio";
constexpr char kPhysicalMemory[] = "/dev/mem";
constexpr off_t kComPortTableAddress = 0x400;  // segment 0x40, offset 0
constexpr std::uint8_t kComPortCount = 4;
constexpr unsigned kUartPortCount = 8;

using ComPortTable = std::array<std::uint16_t, kComPortCount>;

std::optional<ComPortTable> ReadComPortTableFromMemory() {
  const int fd = open(kPhysicalMemory, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 2 * kComPortCount> bytes{};
  const ssize_t count = pread(fd, bytes.data(), bytes.size(), kComPortTableAddress);
  const int readError = errno;
  close(fd);
  if (count != static_cast<ssize_t>(bytes.size())) {
    errno = count < 0 ? readError : EIO;
    return std::nullopt;
  }
  ComPortTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return table;
}

// The BIOS fills the table at boot and nothing changes it afterwards, so one
// reading serves the whole run; a table that cannot be read is all zero.
const ComPortTable& BiosComPortTable() {
  static const ComPortTable table = [] {
    const std::optional<ComPortTable> read = ReadComPortTableFromMemory();
    if (!read) {
      std::fprintf(stderr,
                   "%s: cannot read the COM port table from %s: %s; it needs %s and root "
                   "(or CAP_SYS_RAWIO)\n",
                   kProgram, kPhysicalMemory, std::strerror(errno), kPhysicalMemory);
      return ComPortTable{};
    }
    return *read;
  }();
  return table;
}

// Port I/O without access would kill the process, so every base is only
// handed out once ioperm has granted its eight ports; a refusal is reported
// once per base.
bool GainPortAccess(std::uint16_t base) {
  static std::set<std::uint16_t> granted;
  static std::set<std::uint16_t> refused;
  if (granted.contains(base)) {
    return true;
  }
  if (refused.contains(base)) {
    return false;
  }
  if (ioperm(base, kUartPortCount, 1) != 0) {
    std::fprintf(stderr,
                 "%s: no access to I/O ports 0x%x-0x%x: %s; it needs root (or CAP_SYS_RAWIO)\n",
                 kProgram, base, base + kUartPortCount - 1, std::strerror(errno));
    refused.insert(base);
    return false;
  }
  granted.insert(base);
  return true;
}

std::uint16_t Port(std::uint16_t base, std::uint8_t offset) {
  return static_cast<std::uint16_t>(base + offset);
}

constexpr std::uint64_t kTimerHz = 1'193'182;  // the PC's timer input clock
constexpr std::uint64_t kTimerTicksPerBiosTick = 65'536;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kBiosTicksPerDay = 0x1800B0;

// floor(seconds * kTimerHz / 65 536) in two parts, so that no product overflows.
std::uint64_t BiosTicks(const timespec& elapsed) {
  const std::uint64_t timerCycles = static_cast<std::uint64_t>(elapsed.tv_sec) * kTimerHz;
  const std::uint64_t whole = timerCycles / kTimerTicksPerBiosTick;
  const std::uint64_t remainder = timerCycles % kTimerTicksPerBiosTick;
  const std::uint64_t fraction =
      (remainder * kNanosecondsPerSecond + static_cast<std::uint64_t>(elapsed.tv_nsec) * kTimerHz) /
      (kTimerTicksPerBiosTick * kNanosecondsPerSecond);
  return whole + fraction;
}

}  // namespace

void WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  outb(value, Port(base, offset));
}

std::uint8_t ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  return inb(Port(base, offset));
}

std::uint16_t ReadComPortBase(std::uint8_t number) {
  if (number < 1 || number > kComPortCount) {
    return 0;
  }
  const std::uint16_t base = BiosComPortTable()[number - 1U];
  return base != 0 && GainPortAccess(base) ? base : 0;
}

// Under a protected-mode system the BIOS count stands still, so the monotonic
// clock stands in for it at the same rate.
std::uint32_t ReadTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(BiosTicks(now) % kBiosTicksPerDay);
}
