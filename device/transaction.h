// The layout of the device's memory transactions. Each is a reset and one
// block: the ROM command that addresses the device (the link's), the memory
// command, and the command's body, the bytes that it takes and gives (read
// slots where the device sends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace command {

inline constexpr std::uint8_t kReadMemory = 0xF0;
inline constexpr std::uint8_t kWriteScratchpad = 0x0F;
inline constexpr std::uint8_t kReadScratchpad = 0xAA;
inline constexpr std::uint8_t kCopyScratchpad = 0x55;

}  // namespace command

// Offsets in a body. Every command's body opens with the target address
// TA1 TA2 (Read Scratchpad's as the device sends it); Read Scratchpad and
// Copy Scratchpad follow it with E/S.
namespace in_body {

inline constexpr std::size_t kTa1 = 0;
inline constexpr std::size_t kTa2 = 1;
inline constexpr std::size_t kEndingStatus = 2;
// Where the data begins: after the address in Write Scratchpad and Read
// Memory, after E/S in Read Scratchpad.
inline constexpr std::size_t kAddressedData = 2;
inline constexpr std::size_t kReadBackData = 3;

}  // namespace in_body

// E/S, the ending offset and status byte: the offset of the last byte written
// (bits 0-4); OF, set when data ran past the end of the scratchpad; AA, set
// once the device has copied the scratchpad.
inline constexpr std::uint8_t kEndingOffsetBits = 0x1F;
inline constexpr std::uint8_t kOverflowFlag = 0x40;
inline constexpr std::uint8_t kAcceptedFlag = 0x80;

inline std::uint8_t LowByte(std::uint16_t address) {
  return static_cast<std::uint8_t>(address);
}
inline std::uint8_t HighByte(std::uint16_t address) {
  return static_cast<std::uint8_t>(address >> 8);
}

// One transaction's bytes after its ROM command: the memory command and the
// body; each replaced by what the bus showed once it is sent.
struct MemoryTransaction {
  std::vector<std::uint8_t> bytes;
};

// A transaction of memoryCommand with a body of bodySize read slots.
MemoryTransaction StartTransaction(std::uint8_t memoryCommand, std::size_t bodySize);

std::span<std::uint8_t> Body(MemoryTransaction& transaction);

// Sets the body's target address TA1 TA2 to address.
void SetTargetAddress(MemoryTransaction& transaction, std::uint16_t address);

// Its reset, the ROM command that addresses the device, then all its bytes as
// one block: every memory transaction is sent here, or queued below.
void Transact(MemoryTransaction& transaction);

// A transaction whose answers nobody needs: it may wait for the next that is
// needed, to share its round trip (QueueDeviceTransaction).
void Queue(const MemoryTransaction& transaction);

// A transaction whose answers are needed only after the next Transact or
// AwaitTransactions, which put them into its bytes: until then it must stay
// where it is.
void QueueForAnswers(MemoryTransaction& transaction);
