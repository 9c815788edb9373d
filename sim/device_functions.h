// The byte-level side of a 1-Wire memory device: the ROM commands, then the
// memory commands with the scratchpad, fed one bit at a time by the device's
// line timing (memory_device.h).
#pragma once

#include <array>
#include <cstdint>

namespace sim {

using RomCode = std::array<std::uint8_t, 8>;

inline constexpr std::size_t kMemorySize = 128;
inline constexpr std::size_t kScratchpadSize = 32;

// Bits of the ending offset and status byte E/S.
inline constexpr std::uint8_t kEndingOffsetMask = 0x1F;
inline constexpr std::uint8_t kPartialByteFlag = 0x20;        // PF
inline constexpr std::uint8_t kOverflowFlag = 0x40;           // OF
inline constexpr std::uint8_t kAuthorizationAccepted = 0x80;  // AA

class DeviceFunctions {
 public:
  explicit DeviceFunctions(const RomCode& rom) : rom_(rom) {}

  const RomCode& Rom() const { return rom_; }
  std::array<std::uint8_t, kMemorySize>& Memory() { return memory_; }
  const std::array<std::uint8_t, kScratchpadSize>& Scratchpad() const { return scratchpad_; }
  std::uint16_t TargetAddress() const { return targetAddress_; }
  std::uint8_t EndingStatus() const { return endingStatus_; }
  void SetWriteProtected(bool on) { writeProtected_ = on; }

  // A reset pulse ends any command; the presence pulse that follows opens the
  // ROM command.
  void OnReset();
  void OnPresence();

  // Whether the device takes part in slots at all (not before a reset, nor
  // after a command it does not know, a Match ROM for another device or a
  // Search ROM that went another way).
  bool Listening() const { return step_ != Step::kIdle; }
  bool Sending() const;
  // The next bit the device sends; each call is one read slot.
  bool SendBit();
  void ReceiveBit(bool bit);

 private:
  enum class Step : std::uint8_t {
    kIdle,
    kRomCommand,
    kReadRom,
    kMatchRom,
    kSearchRom,
    kMemoryCommand,
    kReadMemoryAddress,
    kReadMemoryData,
    kWriteScratchpadAddress,
    kWriteScratchpadData,
    kReadScratchpad,
    kCopyAuthorization,
  };

  void Enter(Step step);
  void OnByte(std::uint8_t byte);
  void OnRomCommand(std::uint8_t command);
  void OnMemoryCommand(std::uint8_t command);
  void OnMatchRomByte(std::uint8_t byte);
  bool RomBit(int index) const;
  bool SendSearchBit();
  void OnSearchDirection(bool direction);
  void OnWriteScratchpadAddress(std::uint16_t address);
  void OnScratchpadData(std::uint8_t byte);
  void OnCopyAuthorization();
  std::uint8_t ByteToSend(std::size_t index) const;
  std::uint8_t MemoryByte(std::uint32_t address) const;
  // The address byte received so far in a two- or three-byte argument.
  std::uint16_t ArgumentAddress() const;

  RomCode rom_;
  std::array<std::uint8_t, kMemorySize> memory_{};
  std::array<std::uint8_t, kScratchpadSize> scratchpad_{};
  std::uint16_t targetAddress_ = 0;
  std::uint8_t endingStatus_ = 0;
  bool writeProtected_ = false;

  Step step_ = Step::kIdle;
  std::uint8_t receiving_ = 0;  // bits of the byte being received
  int receivedBits_ = 0;
  std::array<std::uint8_t, 8> arguments_{};  // the bytes of the current argument
  std::size_t argumentCount_ = 0;
  std::size_t sendIndex_ = 0;  // bytes sent since the step began
  int sentBits_ = 0;
  std::uint8_t sending_ = 0;
  // Search ROM: the ROM bit in question and which of its three slots is next
  // (the bit, its complement, the master's direction).
  int searchBit_ = 0;
  int searchSlot_ = 0;
  std::uint16_t readAddress_ = 0;
  std::size_t writeOffset_ = 0;
};

}  // namespace sim
