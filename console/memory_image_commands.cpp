#include "console/memory_image_commands.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/com_port_name.h"
#include "console/bus_devices.h"
#include "console/echo_report.h"
#include "console/input_error.h"
#include "image/memory_image_format.h"
#include "image/readable_file.h"
#include "image/replacement_file.h"
#include "link/link.h"

namespace {

// "name: reason", the form of every file error the console reports.
void ReportFileProblem(const std::string& fileName, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", fileName.c_str(), reason.c_str());
}

void ReportSystemError(const std::string& fileName, const std::error_code& error) {
  ReportFileProblem(fileName, error.message());
}

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// All 128 values are read before the file gets any, so that a file written in
// place is overwritten in one go, not value by value as a slow bus is read.
// They are read in one transaction, as the Dump reads them: behind a driver
// each transaction costs its round trips.
MemoryImage ReadImageFromDevice(std::uint8_t& currentValue) {
  MemoryImage image{};
  ReadMemory(0x0000, image);
  currentValue = image.back();
  return image;
}

// A name is one word: one cut short with an overlong line is none, and so is
// one with more words after it, which may have been meant as part of it.
bool AskForName(OperatorInput& input, const char* prompt, std::string& fileName) {
  std::printf("%s", prompt);
  const InputResult result = ReadLoneWord(input, fileName);
  if (result == NoNumber) {
    ReportInputError();
  }
  return result == GotInput;
}

}  // namespace

void LoadMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue,
                     WriteMode mode) {
  if (!AskForName(input, "Filename to read:", fileName)) {
    return;
  }
  // Binary: the values are read alike whatever ends a line.
  std::FILE* file = OpenForReading(fileName);
  if (file == nullptr) {
    ReportSystemError(fileName, LastError());
    return;
  }
  MemoryImage image{};
  std::string problem;
  const bool complete = ReadImageValues(file, image, problem);
  std::fclose(file);
  if (complete) {
    WriteWholeMemory(image, mode, "Load", true);
    currentValue = image.back();
  } else {
    ReportFileProblem(fileName, problem);
  }
}

void SaveMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue) {
  if (!AskForName(input, "Filename to write:", fileName)) {
    return;
  }
  ReplacementFile file(fileName);
  if (file.Stream() == nullptr) {
    ReportSystemError(fileName, file.Error());
    return;
  }
  // The chosen device is not there: whatever the bus gave would be no
  // device's memory.
  if (ChosenDeviceMissing()) {
    ReportFileProblem(fileName, "not saved: " + ComPortName(linkState.portNumber) + ": " +
                                    ChosenDeviceMissingText());
    return;
  }
  const ExchangeTally before = ExchangesSoFar();
  const MemoryImage image = ReadImageFromDevice(currentValue);
  // Nothing is saved that was not read from the bus: the old file stays.
  if (const ExchangeTally during = ExchangesSince(before); during.unanswered != 0) {
    ReportFileProblem(fileName, "not saved: " + ComPortName(linkState.portNumber) +
                                    " did not answer (" + BytesWithoutEcho(during) + ")");
    return;
  }
  std::error_code error =
      WriteImageValues(file.Stream(), [&image](std::uint16_t address) { return image[address]; });
  // A full disk often shows only when the buffer is written out, at the close.
  if (!error) {
    error = file.Commit();
  }
  if (error) {
    ReportSystemError(fileName, error);
  } else if (file.Where() == ReplacementFile::Placement::kInPlace) {
    // The old content was not kept until the new was complete: the operator should know.
    ReportFileProblem(fileName, "written in place");
  }
}
