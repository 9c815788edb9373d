// Any bytes as a memory image file for the image-file reader. It either takes
// the file's first 128 numbers, each the low byte of what the C library's own
// "%x" reads from a whole word of the file, or refuses the file with a reason
// of one line. (Load's echo and
// writes of what the reader took are whole sessions of the console tests.)

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "image/memory_image_format.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/temporary_files.h"

namespace {

constexpr std::size_t kValues = 128;
// Longer numbers than this may be clamped by the C library's "%x", while the
// reader keeps their low bits.
constexpr int kDigitsWithoutOverflow = 8;

struct Reference {
  bool complete = false;
  MemoryImage values{};
  std::array<bool, kValues> comparable{};
};

// The next word of the file: the characters up to white space or the end.
std::string ReadWord(std::FILE* file) {
  int c = std::getc(file);
  while (c != EOF && std::isspace(c) != 0) {
    c = std::getc(file);
  }
  std::string word;
  for (; c != EOF && std::isspace(c) == 0; c = std::getc(file)) {
    word.push_back(static_cast<char>(c));
  }
  return word;
}

// Each value is a word that "%x" reads whole, with digits after any 0x.
Reference ReadWithTheCLibrary(std::FILE* file) {
  Reference reference;
  std::size_t count = 0;
  for (; count < kValues; ++count) {
    const std::string word = ReadWord(file);
    unsigned value = 0;
    int end = 0;
    // NOLINTNEXTLINE(cert-err34-c): the C library's "%x" is the reference, overflow and all.
    if (std::sscanf(word.c_str(), "%x%n", &value, &end) != 1 ||
        static_cast<std::size_t>(end) != word.size() || word.ends_with('x') ||
        word.ends_with('X')) {
      break;
    }
    reference.values[count] = static_cast<std::uint8_t>(value);
    reference.comparable[count] = end <= kDigitsWithoutOverflow;
  }
  reference.complete = count == kValues;
  return reference;
}

void CheckAccepted(const Reference& reference, const MemoryImage& image) {
  Require(reference.complete, "the reader takes only a file with 128 whole numbers");
  for (std::size_t a = 0; a < kValues; ++a) {
    Require(!reference.comparable[a] || reference.values[a] == image[a],
            "each value is the low byte of the number \"%x\" reads");
  }
}

void CheckRefused(const Reference& reference, const std::string& problem) {
  Require(!reference.complete, "the reader refuses only a file without 128 whole numbers");
  Require(!problem.empty() && problem.find('\n') == std::string::npos,
          "a refusal has a reason of one line");
  Require(problem.starts_with("holds ") || problem.starts_with("line "),
          "the reason is a count too short or the line of the other text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = OpenTextStream({reinterpret_cast<const char*>(data), size});
  const Reference reference = ReadWithTheCLibrary(file);
  std::rewind(file);
  MemoryImage image{};
  std::string problem;
  const bool complete = ReadImageValues(file, image, problem);
  std::fclose(file);
  if (complete) {
    CheckAccepted(reference, image);
  } else {
    CheckRefused(reference, problem);
  }
  return 0;
}
