/*
 * Plays the device's side of the protocol as a state machine over step_, one bit per slot. The
 * caller asks Sending to choose between SendBit and ReceiveBit; received bits gather into bytes,
 * which OnByte hands to the current step. A ROM command that selects the device leads to the
 * memory command, and a dead end leads to kIdle until the next reset and presence. Enter clears
 * the progress of a step, while the scratchpad, target address and E/S byte outlive it, so that
 * writing, reading back and copying can each follow a reset of their own.
 */
#include "sim/device_functions.h"

namespace sim {

namespace {

// The model's own command bytes, apart from the program's on purpose: it is
// an independent witness of the program.
constexpr std::uint8_t kReadRom = 0x33;
constexpr std::uint8_t kSkipRom = 0xCC;
constexpr std::uint8_t kMatchRom = 0x55;
constexpr std::uint8_t kSearchRom = 0xF0;
// The same byte as Search ROM, as Copy Scratchpad is the same as Match ROM; step_ decides which is
// meant.
constexpr std::uint8_t kReadMemory = 0xF0;
constexpr std::uint8_t kWriteScratchpad = 0x0F;
constexpr std::uint8_t kReadScratchpad = 0xAA;
constexpr std::uint8_t kCopyScratchpad = 0x55;

constexpr std::uint8_t kIdleByte = 0xFF;  // what a device that sends nothing reads as
constexpr std::uint16_t kPageMask = static_cast<std::uint16_t>(~kEndingOffsetMask);

}  // namespace

void DeviceFunctions::OnReset() {
  // A reset after one to seven bits of a data byte sets PF, which makes a later copy fail. This
  // must be looked at before Enter clears receivedBits_.
  if (step_ == Step::kWriteScratchpadData && receivedBits_ != 0) {
    endingStatus_ = static_cast<std::uint8_t>(endingStatus_ | kPartialByteFlag);
  }
  Enter(Step::kIdle);
}

void DeviceFunctions::OnPresence() {
  Enter(Step::kRomCommand);
}

void DeviceFunctions::Enter(Step step) {
  step_ = step;
  receiving_ = 0;
  receivedBits_ = 0;
  argumentCount_ = 0;
  sendIndex_ = 0;
  sentBits_ = 0;
  searchBit_ = 0;
  searchSlot_ = 0;
}

bool DeviceFunctions::Sending() const {
  if (step_ == Step::kSearchRom) {
    // The first two slots of each ROM bit are the device's, the third is the master's.
    return searchSlot_ < 2;
  }
  return step_ == Step::kReadRom || step_ == Step::kReadMemoryData ||
         step_ == Step::kReadScratchpad;
}

bool DeviceFunctions::SendBit() {
  if (step_ == Step::kSearchRom) {
    return SendSearchBit();
  }
  if (sentBits_ == 0) {
    // Fetched only at the first bit of each byte, so the eight bits come from one value even if
    // the memory changes meanwhile.
    sending_ = ByteToSend(sendIndex_);
  }
  const bool bit = ((sending_ >> sentBits_) & 1) != 0;
  if (++sentBits_ == 8) {
    sentBits_ = 0;
    ++sendIndex_;
    // After the 64th ROM bit the device is selected and listens for a memory command. The other
    // sending steps have no end of their own and go on until a reset.
    if (step_ == Step::kReadRom && sendIndex_ == rom_.size()) {
      Enter(Step::kMemoryCommand);
    }
  }
  return bit;
}

std::uint8_t DeviceFunctions::ByteToSend(std::size_t index) const {
  switch (step_) {
    case Step::kReadRom:
      return rom_[index];
    case Step::kReadMemoryData:
      return MemoryByte(readAddress_ + static_cast<std::uint32_t>(index));
    case Step::kReadScratchpad: {
      constexpr std::size_t kHeader = 3;  // TA1, TA2, E/S
      if (index < kHeader) {
        const std::array<std::uint8_t, kHeader> header{
            static_cast<std::uint8_t>(targetAddress_ & 0xFF),
            static_cast<std::uint8_t>(targetAddress_ >> 8), endingStatus_};
        return header[index];
      }
      // Data starts at the target's offset, not at 0. With target 0x0045, index 3 gives
      // scratchpad_[5]; 27 bytes later the offset reaches 32 and the device reads as 0xFF.
      const std::size_t offset = (targetAddress_ & kEndingOffsetMask) + index - kHeader;
      return offset < kScratchpadSize ? scratchpad_[offset] : kIdleByte;
    }
    default:
      return kIdleByte;
  }
}

std::uint8_t DeviceFunctions::MemoryByte(std::uint32_t address) const {
  // The 32-bit address does not wrap at 64 KiB, so a read that runs past the memory goes on giving
  // 0xFF.
  return address < kMemorySize ? memory_[address] : kIdleByte;
}

void DeviceFunctions::ReceiveBit(bool bit) {
  if (step_ == Step::kSearchRom) {
    OnSearchDirection(bit);
    return;
  }
  if (bit) {
    // Bits arrive least significant first and only ones are entered, so receiving_ has to be 0
    // when a byte begins.
    receiving_ = static_cast<std::uint8_t>(receiving_ | (1u << receivedBits_));
  }
  if (++receivedBits_ < 8) {
    return;
  }
  const std::uint8_t byte = receiving_;
  // Cleared before the byte is acted on, so that a reset right after a whole byte is not taken for
  // a partial one.
  receiving_ = 0;
  receivedBits_ = 0;
  OnByte(byte);
}

std::uint16_t DeviceFunctions::ArgumentAddress() const {
  return static_cast<std::uint16_t>(arguments_[0] | (arguments_[1] << 8));
}

void DeviceFunctions::OnByte(std::uint8_t byte) {
  switch (step_) {
    case Step::kRomCommand:
      OnRomCommand(byte);
      return;
    case Step::kMemoryCommand:
      OnMemoryCommand(byte);
      return;
    case Step::kMatchRom:
      OnMatchRomByte(byte);
      return;
    case Step::kWriteScratchpadData:
      OnScratchpadData(byte);
      return;
    default:
      break;
  }
  // Collects address and authorization bytes. The count stays within the array because each of
  // these steps ends at two or three bytes, provided the caller feeds no bits while the device is
  // idle or sending.
  arguments_[argumentCount_++] = byte;
  if (step_ == Step::kReadMemoryAddress && argumentCount_ == 2) {
    readAddress_ = ArgumentAddress();
    Enter(Step::kReadMemoryData);
  } else if (step_ == Step::kWriteScratchpadAddress && argumentCount_ == 2) {
    OnWriteScratchpadAddress(ArgumentAddress());
  } else if (step_ == Step::kCopyAuthorization && argumentCount_ == 3) {
    OnCopyAuthorization();
  }
}

void DeviceFunctions::OnRomCommand(std::uint8_t command) {
  switch (command) {
    case kReadRom:
      Enter(Step::kReadRom);
      return;
    case kSkipRom:
      Enter(Step::kMemoryCommand);
      return;
    case kMatchRom:
      Enter(Step::kMatchRom);
      return;
    case kSearchRom:
      Enter(Step::kSearchRom);
      return;
    default:  // Alarm Search among them: a device of this family never has an alarm
      Enter(Step::kIdle);
  }
}

void DeviceFunctions::OnMatchRomByte(std::uint8_t byte) {
  // argumentCount_ serves as the index of the ROM byte to compare; the bytes themselves are not
  // stored.
  if (byte != rom_[argumentCount_]) {
    Enter(Step::kIdle);
    return;
  }
  if (++argumentCount_ == rom_.size()) {
    Enter(Step::kMemoryCommand);
  }
}

bool DeviceFunctions::RomBit(int index) const {
  return ((rom_[static_cast<std::size_t>(index / 8)] >> (index % 8)) & 1) != 0;
}

// Each ROM bit, least significant first, as itself and then as its complement.
bool DeviceFunctions::SendSearchBit() {
  // Slot 0 sends the bit and slot 1 its complement, so a ROM bit of 1 goes out as 1, then 0. The
  // increment leaves searchSlot_ at 2 after the complement, which makes Sending false for the
  // master's direction.
  return RomBit(searchBit_) != (searchSlot_++ == 1);
}

// A device whose bit is not the direction the master chose leaves the search
// until the next reset; the one left after the last bit is selected.
void DeviceFunctions::OnSearchDirection(bool direction) {
  if (direction != RomBit(searchBit_)) {
    Enter(Step::kIdle);
    return;
  }
  searchSlot_ = 0;
  if (++searchBit_ == static_cast<int>(8 * rom_.size())) {
    Enter(Step::kMemoryCommand);
  }
}

void DeviceFunctions::OnMemoryCommand(std::uint8_t command) {
  switch (command) {
    case kReadMemory:
      Enter(Step::kReadMemoryAddress);
      return;
    case kWriteScratchpad:
      Enter(Step::kWriteScratchpadAddress);
      return;
    case kReadScratchpad:
      Enter(Step::kReadScratchpad);
      return;
    case kCopyScratchpad:
      Enter(Step::kCopyAuthorization);
      return;
    default:
      Enter(Step::kIdle);
  }
}

void DeviceFunctions::OnWriteScratchpadAddress(std::uint16_t address) {
  targetAddress_ = address;
  // Address 0x0045 gives write offset 5 and E/S 0x05.
  writeOffset_ = address & kEndingOffsetMask;
  endingStatus_ = static_cast<std::uint8_t>(writeOffset_);  // clears AA, OF and PF
  Enter(Step::kWriteScratchpadData);
}

void DeviceFunctions::OnScratchpadData(std::uint8_t byte) {
  // Bytes past the end of the scratchpad are dropped and set OF; the ending offset stays at 31.
  if (writeOffset_ >= kScratchpadSize) {
    endingStatus_ = static_cast<std::uint8_t>(endingStatus_ | kOverflowFlag);
    return;
  }
  scratchpad_[writeOffset_] = byte;
  const auto flags = static_cast<std::uint8_t>(endingStatus_ & ~kEndingOffsetMask);
  // The ending offset names the last byte written, not the next one: three bytes from offset 5
  // leave it at 7. Flags already set are kept.
  endingStatus_ = static_cast<std::uint8_t>(flags | writeOffset_);
  ++writeOffset_;
}

void DeviceFunctions::OnCopyAuthorization() {
  // The master must repeat both address bytes and E/S exactly. A successful copy sets AA, turning
  // 0x07 into 0x87, so the same authorization does not match a second time.
  const bool matches = ArgumentAddress() == targetAddress_ && arguments_[2] == endingStatus_;
  const bool partial = (endingStatus_ & kPartialByteFlag) != 0;
  Enter(Step::kIdle);
  if (!matches || partial || writeProtected_) {
    return;
  }
  const std::size_t first = targetAddress_ & kEndingOffsetMask;
  const std::size_t last = endingStatus_ & kEndingOffsetMask;
  const std::uint32_t page = targetAddress_ & kPageMask;
  // Both ends are included: target 0x0045 with ending offset 7 fills 0x45 to 0x47. The copy stays
  // within one 32-byte page, and addresses past the memory are skipped.
  for (std::size_t offset = first; offset <= last; ++offset) {
    const std::uint32_t address = page + static_cast<std::uint32_t>(offset);
    if (address < kMemorySize) {
      memory_[address] = scratchpad_[offset];
    }
  }
  endingStatus_ = static_cast<std::uint8_t>(endingStatus_ | kAuthorizationAccepted);
}

}  // namespace sim
