#include "console/memory_image.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/number_scan.h"
#include "device/memory.h"

namespace {

constexpr std::size_t kImageSize = 128;
constexpr unsigned kValuesPerLine = 16;

using MemoryImage = std::array<std::uint8_t, kImageSize>;

// "name: reason", the form of every file error the console reports.
void ReportFileProblem(const std::string& fileName, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", fileName.c_str(), reason);
}

void ReportSystemError(const std::string& fileName, int error) {
  ReportFileProblem(fileName, std::strerror(error));
}

// Reads a file a character at a time, counting lines for the error report.
struct FileCursor {
  std::FILE* file;
  unsigned line = 1;
  int Peek() const {
    const int c = std::getc(file);
    if (c != EOF) {
      std::ungetc(c, file);
    }
    return c;
  }
  void Advance() {
    if (std::getc(file) == '\n') {
      ++line;
    }
  }
  void SkipWhiteSpace() {
    while (IsWhiteSpace(Peek())) {
      Advance();
    }
  }
};

// The first 128 numbers of the file, all of them, or a report of why not.
bool ReadImage(std::FILE* file, const std::string& fileName, MemoryImage& image) {
  FileCursor cursor{file};
  for (std::size_t count = 0; count < kImageSize; ++count) {
    cursor.SkipWhiteSpace();
    std::uint32_t value = 0;
    if (ScanNumber(cursor, 16, value)) {
      image[count] = static_cast<std::uint8_t>(value);
      continue;
    }
    char reason[96];
    if (std::ferror(file) != 0) {
      ReportSystemError(fileName, errno);
    } else if (std::feof(file) != 0) {
      std::snprintf(reason, sizeof reason, "holds %zu values, 128 needed", count);
      ReportFileProblem(fileName, reason);
    } else {
      std::snprintf(reason, sizeof reason, "line %u: not a hexadecimal number after %zu values",
                    cursor.line, count);
      ReportFileProblem(fileName, reason);
    }
    return false;
  }
  return true;
}

char Separator(std::uint16_t address) {
  return (address & 0x0F) == kValuesPerLine - 1 ? '\n' : ' ';
}

// Text mode on the system the format comes from turns each line feed into CR LF.
const char* FileSeparator(std::uint16_t address) {
  return Separator(address) == '\n' ? "\r\n" : " ";
}

void WriteImage(const MemoryImage& image, std::uint8_t& currentValue) {
  for (std::uint16_t address = 0; address < kImageSize; ++address) {
    currentValue = image[address];
    std::printf("%02x%c", static_cast<unsigned>(currentValue), Separator(address));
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
  const bool complete = ReadImage(file, fileName, image);
  std::fclose(file);
  if (complete) {
    WriteImage(image, currentValue);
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
    if (std::fprintf(file, "%02x%s", static_cast<unsigned>(currentValue), FileSeparator(address)) <
            0 &&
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
