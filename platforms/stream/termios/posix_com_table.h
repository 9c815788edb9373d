// The COM port table of the POSIX build: which terminal device stands for COM1
// to COM4, whether it is there, and the base address the link knows it by.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace serial {

// An open terminal device, held exclusively; closing it releases the claim,
// which a pseudo-terminal would otherwise keep for as long as its master lives.
class ExclusiveTerminal {
 public:
  ExclusiveTerminal() = default;
  explicit ExclusiveTerminal(int fd) : fd_(fd) {}
  ExclusiveTerminal(ExclusiveTerminal&& other) noexcept : fd_(other.Release()) {}
  ExclusiveTerminal& operator=(ExclusiveTerminal&& other) noexcept;
  ~ExclusiveTerminal() { Close(); }

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int Release();
  void Close();

  int fd_ = -1;
};

// What opening one device found: the terminal, or why the port is absent.
struct DeviceProbe {
  ExclusiveTerminal terminal;
  std::string absentReason;    // empty when the terminal is open
  std::uint16_t kernelIoPort;  // the I/O port the kernel reports, 0 when none
};

// Opens path as the serial device of a COM port: non-blocking, without becoming
// the controlling terminal, exclusively, raw at its current rate with its
// input discarded, in low-latency mode where the driver has one. A terminal
// whose driver reports a UART address but no UART behind it is absent.
DeviceProbe OpenComDevice(const std::string& path);

class ComTable {
 public:
  static constexpr std::uint8_t kPorts = 4;

  using Environment = std::function<const char*(const char* name)>;
  using Opener = std::function<DeviceProbe(const std::string& path)>;
  using Reporter = std::function<void(const std::string& line)>;

  ComTable(Environment environment, Opener opener, Reporter reporter);

  // The device path of COMn: OWMEM_COMn when set and not empty, else /dev/ttyS(n-1).
  std::string DevicePath(std::uint8_t number) const;

  // The base address of COMn (1 to 4); 0 when it is absent. The device is
  // opened on the first question and kept; an absent one is reported once.
  std::uint16_t Base(std::uint8_t number);

  // The COM number whose device answers at base, or 0 when none does.
  std::uint8_t NumberAt(std::uint16_t base) const;

  // The open terminal of a present COMn, or -1.
  int Descriptor(std::uint8_t number) const;

  // The name the port's messages begin with: "COMn: path".
  std::string Name(std::uint8_t number) const;

  // The conventional base of COMn on a PC.
  static std::uint16_t ConventionalBase(std::uint8_t number);

 private:
  struct Entry {
    bool probed = false;
    std::uint16_t base = 0;
    std::string path;  // as opened; the environment is read once per port
    ExclusiveTerminal terminal;
  };

  void Probe(std::uint8_t number, Entry& entry);

  Environment environment_;
  Opener opener_;
  Reporter reporter_;
  std::array<Entry, kPorts> entries_;
};

}  // namespace serial
