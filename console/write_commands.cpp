#include "console/write_commands.h"

#include <array>
#include <cstdio>
#include <utility>

#include "console/input_error.h"
#include "image/memory_image_format.h"
#include "progress/progress_line.h"

namespace {

// A message may come while a Fill or a Load shows its progress.
void PrintWriteMessage(const char* message) {
  EraseProgress();
  std::fputs(message, stdout);
}

void ReportReadBack(const ReadBackFaults& faults) {
  for (const auto& [found, message] :
       {std::pair{faults.lowAddress, "Error: Invalid LOW address return\n"},
        std::pair{faults.highAddress, "Error: Invalid HIGH address return\n"},
        std::pair{faults.overflow, "Error: Overflow\n"},
        std::pair{faults.data, "Invalid data returned\n"}}) {
    if (found) {
      PrintWriteMessage(message);
    }
  }
}

// What the last attempt found: its read-back's faults, or a copy not taken.
void ReportPage(const PageWrite& page, std::uint16_t pageAddress) {
  if (page.faults.Any()) {
    ReportReadBack(page.faults);
  } else if (!page.copied) {
    char message[64];
    std::snprintf(message, sizeof message, "Error: Copy not accepted at page %04x\n",
                  static_cast<unsigned>(pageAddress));
    PrintWriteMessage(message);
  }
}

void EchoValues(std::span<const std::uint8_t, kMemorySize> values, std::uint16_t first,
                std::uint16_t count) {
  EraseProgress();
  for (std::uint16_t address = first; address < first + count; ++address) {
    std::printf("%02x%c", static_cast<unsigned>(values[address]), ImageSeparator(address));
  }
}

}  // namespace

void WriteWholeMemory(std::span<const std::uint8_t, kMemorySize> values, WriteMode mode,
                      const char* task, bool echo) {
  const std::uint16_t step = mode == PageWrites ? kPageSize : 1;
  ShowProgress(task, 0, kMemorySize);
  for (std::uint16_t first = 0; first < kMemorySize; first += step) {
    if (echo) {
      EchoValues(values, first, step);
    }
    if (mode == PageWrites) {
      ReportPage(WriteMemoryPage(first, values.subspan(first).first<kPageSize>()), first);
    } else {
      ReportReadBack(WriteMemoryByte(first, values[first]));
    }
    ShowProgress(task, first + step, kMemorySize);
  }
  EraseProgress();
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
    ReportInputError();
  }
  if (result != GotInput) {
    return;
  }
  std::printf("Writting : (%04x) <-  %02x\n", static_cast<unsigned>(enteredAddress),
              static_cast<unsigned>(currentValue));
  ReportReadBack(WriteMemoryByte(enteredAddress, currentValue));
}

void FillMemory(OperatorInput& input, std::uint8_t& currentValue, WriteMode mode) {
  std::printf("Data for polution (hex):");
  const InputResult result = ReadHexInto(input, currentValue);
  if (result == NoNumber) {
    ReportInputError();
  }
  if (result != GotInput) {
    return;
  }
  std::array<std::uint8_t, kMemorySize> values{};
  values.fill(currentValue);
  WriteWholeMemory(values, mode, "Fill", false);
}
