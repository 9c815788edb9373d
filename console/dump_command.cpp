#include "console/dump_command.h"

#include <cstdio>

namespace {

constexpr std::uint16_t kRowLength = 16;

unsigned long SerialLowWord(const RomCode& code) {
  unsigned long value = 0;
  for (int i = 4; i >= 1; --i) {
    value = (value << 8) | code[static_cast<std::size_t>(i)];
  }
  return value;
}

bool IsDigitOrLetter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Only digits and letters reach the console; everything else, the zero byte
// included, becomes a full stop, so the row is always 16 characters long.
void MakePrintable(char (&row)[kRowLength + 1]) {
  for (std::uint16_t k = 0; k < kRowLength; ++k) {
    if (!IsDigitOrLetter(row[k])) {
      row[k] = '.';
    }
  }
}

}  // namespace

void PrintRomLine(const RomCode& code) {
  std::printf("Device ID: %d, Serial number: %08lX, CRC: 0x%0X\n", code[0], SerialLowWord(code),
              static_cast<unsigned>(code[7]));
}

void PrintDump(const MemoryContents& memory) {
  char row[kRowLength + 1] = {};
  for (std::uint16_t address = 0; address < kMemorySize; ++address) {
    const std::uint16_t k = address % kRowLength;
    if (k == 0) {
      std::printf("\n%04X ", static_cast<unsigned>(address));
    }
    const std::uint8_t byte = memory[address];
    row[k] = static_cast<char>(byte);
    std::printf("%02X ", static_cast<unsigned>(byte));
    if (k == kRowLength - 1) {
      MakePrintable(row);
      std::printf("%16s", row);
    }
  }
  std::printf("\n");
}

// The ROM code and the memory are read together, in one round trip where
// the master carries two transactions in one, before either is shown.
void DumpDevice() {
  QueueReadRom();
  MemoryContents memory{};
  ReadMemory(0x0000, memory);
  PrintRomLine(linkState.romCode);
  PrintDump(memory);
  TouchReset();
}
