#include <cstdio>

#include "device/memory.h"
#include "device/memory_commands.h"
#include "link/link.h"

namespace {

constexpr std::uint16_t kRowLength = 16;

// Opens a Read Memory command at address; the device then sends one byte for
// every byte read, moving on by itself.
void StartReadMemory(std::uint16_t address) {
  TouchReset();
  TouchTransfer(command::kSkipRom);
  TouchTransfer(command::kReadMemory);
  TouchTransfer(LowByte(address));
  TouchTransfer(HighByte(address));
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

std::uint8_t ReadMemoryByte(std::uint16_t address) {
  StartReadMemory(address);
  return TouchTransfer(command::kReadSlots);
}

void DumpMemory() {
  StartReadMemory(0x0000);
  char row[kRowLength + 1] = {};
  for (std::uint16_t address = 0; address < kMemorySize; ++address) {
    const std::uint16_t k = address % kRowLength;
    if (k == 0) {
      std::printf("\n%04X ", static_cast<unsigned>(address));
    }
    const std::uint8_t byte = TouchTransfer(command::kReadSlots);
    row[k] = static_cast<char>(byte);
    std::printf("%02X ", static_cast<unsigned>(byte));
    if (k == kRowLength - 1) {
      MakePrintable(row);
      std::printf("%16s", row);
    }
  }
  std::printf("\n");
  TouchReset();
}

void DumpDevice() {
  ReadRom();
  PrintRomCode();
  DumpMemory();
}
