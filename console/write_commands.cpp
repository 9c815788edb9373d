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
  ShowProgress(task, 0, kMemorySize);
  if (mode == PageWrites) {
    // A page's values are shown once what writing it came to is known, which
    // may be after the next page has gone to the device: its messages follow
    // its values all the same.
    WriteMemoryPages(0, values, [&](std::uint16_t first, const PageWrite& page) {
      if (echo) {
        EchoValues(values, first, kPageSize);
      }
      ReportPage(page, first);
      ShowProgress(task, first + kPageSize, kMemorySize);
    });
  } else {
    for (std::uint16_t address = 0; address < kMemorySize; ++address) {
      if (echo) {
        EchoValues(values, address, 1);
      }
      ReportReadBack(WriteMemoryByte(address, values[address]));
      ShowProgress(task, address + 1, kMemorySize);
    }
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
