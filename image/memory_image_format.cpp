#include "image/memory_image_format.h"

#include <cerrno>
#include <cstring>

#include "input/number_scan.h"

namespace {

constexpr unsigned kValuesPerLine = 16;

// Reads a file a character at a time, counting lines for the error report.
struct FileCursor {
  std::FILE* file;
  unsigned line = 1;
  int last = EOF;  // the character taken last
  int Peek() const {
    const int c = std::getc(file);
    if (c != EOF) {
      std::ungetc(c, file);
    }
    return c;
  }
  void Advance() {
    last = std::getc(file);
    if (last == '\n') {
      ++line;
    }
  }
  void SkipWhiteSpace() {
    while (IsWhiteSpace(Peek())) {
      Advance();
    }
  }
};

std::string WhyNoNumber(std::FILE* file, const FileCursor& cursor, std::size_t count) {
  if (std::ferror(file) != 0) {
    return std::strerror(errno);
  }
  if (std::feof(file) != 0) {
    return "holds " + std::to_string(count) + " values, " + std::to_string(kMemorySize) +
           " needed";
  }
  return "line " + std::to_string(cursor.line) + ": not a hexadecimal number after " +
         std::to_string(count) + " values";
}

// In a file, the line feed is written as CR LF: the files are those of a
// system whose text mode writes it so.
const char* ImageFileSeparator(std::uint16_t address) {
  // Needs a binary stream: a text mode that expands line feeds would double the CR.
  return ImageSeparator(address) == '\n' ? "\r\n" : " ";
}

// A value is one whole word of the file: a number glued to other text, such
// as 5-6 or 0x-5, is no value (and no two), nor is a prefix without digits.
bool ScanWholeNumber(FileCursor& cursor, std::uint32_t& value) {
  std::uint32_t scanned = 0;
  if (!ScanNumber(cursor, 16, scanned) || cursor.last == 'x' || cursor.last == 'X') {
    return false;
  }
  const int next = cursor.Peek();
  if (next != EOF && !IsWhiteSpace(next)) {
    return false;
  }
  value = scanned;
  return true;
}

}  // namespace

bool ReadImageValues(std::FILE* file, MemoryImage& image, std::string& problem) {
  FileCursor cursor{file};
  for (std::size_t count = 0; count < kMemorySize; ++count) {
    cursor.SkipWhiteSpace();
    std::uint32_t value = 0;
    if (!ScanWholeNumber(cursor, value)) {
      problem = WhyNoNumber(file, cursor, count);
      return false;
    }
    image[count] = static_cast<std::uint8_t>(value);
  }
  return true;
}

std::error_code WriteImageValues(std::FILE* file,
                                 const std::function<std::uint8_t(std::uint16_t)>& valueAt) {
  std::error_code error;
  for (std::uint16_t address = 0; address < kMemorySize; ++address) {
    const unsigned value = valueAt(address);
    if (std::fprintf(file, "%02x%s", value, ImageFileSeparator(address)) < 0 && !error) {
      error = std::error_code(errno, std::generic_category());
    }
  }
  return error;
}

char ImageSeparator(std::uint16_t address) {
  // Address 15 gives 15 % 16 = 15, a line feed; 16 gives a blank.
  return address % kValuesPerLine == kValuesPerLine - 1 ? '\n' : ' ';
}
