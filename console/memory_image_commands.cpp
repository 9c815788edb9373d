#include "console/memory_image_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/memory_image_format.h"
#include "device/memory.h"

namespace {

// "name: reason", the form of every file error the console reports.
void ReportFileProblem(const std::string& fileName, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", fileName.c_str(), reason.c_str());
}

void ReportSystemError(const std::string& fileName, int error) {
  ReportFileProblem(fileName, std::strerror(error));
}

void WriteImage(const MemoryImage& image, std::uint8_t& currentValue) {
  for (std::uint16_t address = 0; address < kImageSize; ++address) {
    currentValue = image[address];
    std::printf("%02x%c", static_cast<unsigned>(currentValue), ImageSeparator(address));
    WriteMemoryByte(address, currentValue);
  }
}

// Asks for a file name and opens that file; nullptr when the input ended or the
// file cannot be opened, which is then reported.
std::FILE* AskAndOpen(OperatorInput& input, const char* prompt, const char* mode,
                      std::string& fileName) {
  std::printf("%s", prompt);
  if (ReadWord(input, fileName) != GotInput) {
    return nullptr;
  }
  std::FILE* file = std::fopen(fileName.c_str(), mode);
  if (file == nullptr) {
    ReportSystemError(fileName, errno);
  }
  return file;
}

}  // namespace

void LoadMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue) {
  std::FILE* file = AskAndOpen(input, "Filename to read:", "r", fileName);
  if (file == nullptr) {
    return;
  }
  MemoryImage image{};
  std::string problem;
  const bool complete = ReadImageValues(file, image, problem);
  std::fclose(file);
  if (complete) {
    WriteImage(image, currentValue);
  } else {
    ReportFileProblem(fileName, problem);
  }
}

void SaveMemoryImage(OperatorInput& input, std::string& fileName, std::uint8_t& currentValue) {
  std::FILE* file = AskAndOpen(input, "Filename to write:", "w", fileName);
  if (file == nullptr) {
    return;
  }
  // A full disk often shows only when the buffer is written out, at the close.
  int error = 0;
  for (std::uint16_t address = 0; address < kImageSize; ++address) {
    currentValue = ReadMemoryByte(address);
    if (std::fprintf(file, "%02x%s", static_cast<unsigned>(currentValue),
                     ImageFileSeparator(address)) < 0 &&
        error == 0) {
      error = errno;
    }
  }
  if (std::fclose(file) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    ReportSystemError(fileName, error);
  }
}
