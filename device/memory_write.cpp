#include "device/memory.h"
#include "device/scratchpad.h"

ReadBackFaults WriteMemoryByte(std::uint16_t address, std::uint8_t value) {
  const std::span<const std::uint8_t> data(&value, 1);
  WriteScratchpad(address, data);
  const ReadBack readBack = ReadBackScratchpad(address, data, EndingStatusCheck::OverflowOnly);
  // The copy is sent whatever the check found, with the E/S read back.
  CopyScratchpad(address, readBack.endingStatus);
  return readBack.faults;
}
