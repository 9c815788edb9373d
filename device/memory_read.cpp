#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "device/memory.h"
#include "device/memory_commands.h"
#include "link/link.h"

namespace {

constexpr std::uint16_t kRowLength = 16;

// Read Memory and the two address bytes.
constexpr std::size_t kReadMemoryHead = 3;

// A Read Memory command at address and as many reads as block has room for
// after its head, in one transaction: the device sends one byte for every
// byte read, moving on by itself. Gives the bytes read after the head.
std::span<const std::uint8_t> ReadMemoryBlock(std::uint16_t address,
                                              std::span<std::uint8_t> block) {
  block[0] = command::kReadMemory;
  block[1] = LowByte(address);
  block[2] = HighByte(address);
  std::fill(block.begin() + kReadMemoryHead, block.end(), command::kReadSlots);
  Transact(block);
  return block.subspan(kReadMemoryHead);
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

void ReadMemory(std::uint16_t first, std::span<std::uint8_t> memory) {
  std::vector<std::uint8_t> block(kReadMemoryHead + memory.size());
  std::ranges::copy(ReadMemoryBlock(first, block), memory.begin());
}

// The whole memory is read before a row is printed.
void DumpMemory() {
  MemoryContents memory{};
  ReadMemory(0x0000, memory);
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
  TouchReset();
}

void DumpDevice() {
  ReadRom();
  PrintRomCode();
  DumpMemory();
}
