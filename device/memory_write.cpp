#include <array>
#include <cstdio>

#include "device/memory.h"
#include "device/memory_commands.h"
#include "device/write_messages.h"
#include "link/link.h"
#include "progress/progress_line.h"

namespace {

// A memory command and the three bytes that follow it, as one transaction;
// what the bus showed is dropped.
void SendCommand(std::uint8_t memoryCommand, std::uint8_t ta1, std::uint8_t ta2,
                 std::uint8_t last) {
  auto block = StartOf<4>(memoryCommand);
  block[1] = ta1;
  block[2] = ta2;
  block[3] = last;
  Transact(block);
}

void ReportIfDifferent(std::uint8_t read, std::uint8_t expected, const char* message) {
  if (read != expected) {
    PrintWriteMessage(message);
  }
}

// Reads back target address, E/S and the data byte in one transaction, then
// reports each difference in that order. Returns E/S as read, for the copy's
// authorization pattern.
std::uint8_t CheckScratchpad(std::uint8_t ta1, std::uint8_t ta2, std::uint8_t value) {
  auto block = StartOf<5>(command::kReadScratchpad);
  Transact(block);
  ReportIfDifferent(block[1], ta1, kLowAddressMessage);
  ReportIfDifferent(block[2], ta2, kHighAddressMessage);
  const std::uint8_t endingStatus = block[3];
  if ((endingStatus & kOverflowFlag) != 0) {
    PrintWriteMessage(kOverflowMessage);
  }
  ReportIfDifferent(block[4], value, kDataMessage);
  return endingStatus;
}

}  // namespace

void WriteMemoryByte(std::uint16_t address, std::uint8_t value) {
  const std::uint8_t ta1 = LowByte(address);
  const std::uint8_t ta2 = HighByte(address);

  SendCommand(command::kWriteScratchpad, ta1, ta2, value);

  const std::uint8_t endingStatus = CheckScratchpad(ta1, ta2, value);

  // The copy is sent whatever the check found: the check reports, it does not stop the write.
  SendCommand(command::kCopyScratchpad, ta1, ta2, endingStatus);
}

// A number the operator did not give is never written: without one the
// command ends with "Input error". The end of input ends it silently.
void WriteSingleByte(OperatorInput& input, std::uint16_t& enteredAddress,
                     std::uint8_t& currentValue) {
  std::printf("Address (hex):");
  InputResult result = ReadHexInto(input, enteredAddress);
  if (result == GotInput) {
    std::printf("Data    (hex):");
    result = ReadHexInto(input, currentValue);
  }
  if (result == NoNumber) {
    std::printf("Input error\n");
  }
  if (result != GotInput) {
    return;
  }
  std::printf("Writting : (%04x) <-  %02x\n", static_cast<unsigned>(enteredAddress),
              static_cast<unsigned>(currentValue));
  WriteMemoryByte(enteredAddress, currentValue);
}

void WriteWholeMemory(std::span<const std::uint8_t, kMemorySize> values, WriteMode mode,
                      const char* task, const BeforeWrite& beforeWrite) {
  const std::uint16_t step = mode == PageWrites ? kPageSize : 1;
  ShowProgress(task, 0, kMemorySize);
  for (std::uint16_t first = 0; first < kMemorySize; first += step) {
    beforeWrite(first, step);
    if (mode == PageWrites) {
      WriteMemoryPage(first, values.subspan(first).first<kPageSize>());
    } else {
      WriteMemoryByte(first, values[first]);
    }
    ShowProgress(task, first + step, kMemorySize);
  }
  EraseProgress();
}

void FillMemory(OperatorInput& input, std::uint8_t& currentValue, WriteMode mode) {
  std::printf("Data for polution (hex):");
  const InputResult result = ReadHexInto(input, currentValue);
  if (result == NoNumber) {
    std::printf("Input error\n");
  }
  if (result != GotInput) {
    return;
  }
  std::array<std::uint8_t, kMemorySize> values{};
  values.fill(currentValue);
  WriteWholeMemory(values, mode, "Fill", [](std::uint16_t, std::uint16_t) {});
}
