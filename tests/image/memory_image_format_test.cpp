// The image-file reader and writer on their own: which files the reader takes
// and what it reads from them, why it refuses the others, and the writer's
// layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "image/memory_image_format.h"
#include "tests/support/temporary_files.h"

namespace {

// count values, each written by value(a), separated as Save separates them
// but with the given line end.
template <typename Value>
std::string Values(int count, const char* lineEnd, const Value& value) {
  std::string text;
  for (int a = 0; a < count; ++a) {
    // The line end replaces the space after each 16th value, so a count that is no multiple of 16
    // leaves a trailing space. Values(127, ...) ends in one, which makes text appended to it a
    // word of its own.
    text += value(a) + (a % 16 == 15 ? lineEnd : " ");
  }
  return text;
}

std::string TwoDigits(int a) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(a));
  return text;
}

// Which fields count depends on complete: problem is compared only for a refused file, the three
// bytes only for one taken.
struct ReadCase {
  const char* name;
  std::string content;
  bool complete;
  std::string problem;  // for a refused file
  // For a file taken: the values read at addresses 0, 1 and 127.
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::uint8_t last = 0;
};

// GoogleTest finds this by argument-dependent lookup and shows the case by name in its messages
// instead of dumping the object's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ImageReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ImageReaderTest, TakesTheFirst128NumbersOrSaysWhy) {
  const ReadCase& c = GetParam();
  std::FILE* file = OpenTextStream(c.content);
  MemoryImage image{};
  // A value the reader failed to store would show as 0x5A; in a zeroed image it would pass for the
  // 0x00 many cases expect at address 0.
  image.fill(0x5A);
  std::string problem;
  const bool complete = ReadImageValues(file, image, problem);
  std::fclose(file);
  EXPECT_EQ(complete, c.complete);
  if (complete) {
    EXPECT_EQ(image[0], c.first);
    EXPECT_EQ(image[1], c.second);
    EXPECT_EQ(image[127], c.last);
  } else {
    EXPECT_EQ(problem, c.problem);
  }
}

// Each value equals its address, so a shifted or swapped one shows.
const auto kCounting = [](int a) { return TwoDigits(a); };

INSTANTIATE_TEST_SUITE_P(
    Files, ImageReaderTest,
    ::testing::Values(
        ReadCase{"SaveLayout", Values(128, "\r\n", kCounting), true, "", 0x00, 0x01, 0x7F},
        ReadCase{"OneLine", Values(128, " ", kCounting), true, "", 0x00, 0x01, 0x7F},
        ReadCase{"UppercasePrefixesAndMoreDigits",
                 "0X1A5 0041\t" + Values(126, "\n", [](int) { return std::string("Fe"); }), true,
                 "", 0xA5, 0x41, 0xFE},
        ReadCase{"SignedValuesKeepTheLowByte",
                 "-1 +7 " + Values(126, "\n", [](int) { return std::string("-0x2"); }), true, "",
                 0xFF, 0x07, 0xFE},
        ReadCase{"TextAfterThe128thIsNotRead", Values(128, "\n", kCounting) + "zz more", true,
                 "", 0x00, 0x01, 0x7F},
        ReadCase{"Empty", "", false, "holds 0 values, 128 needed"},
        ReadCase{"TooFewValues", Values(37, "\r\n", kCounting) + "\r\n", false,
                 "holds 37 values, 128 needed"},
        ReadCase{"WordInTheMiddle", Values(16, "\r\n", kCounting) + "00 01 02 03 here",
                 false, "line 2: not a hexadecimal number after 20 values"},
        ReadCase{"SignAlone", "- 1", false, "line 1: not a hexadecimal number after 0 values"},
        // A value glued to other text is no value, nor two.
        ReadCase{"GluedSign", "00 01 02 5-6 " + Values(124, "\n", kCounting), false,
                 "line 1: not a hexadecimal number after 3 values"},
        ReadCase{"SignAfterPrefix",
                 Values(7, "\n", kCounting) + "0x-5 " + Values(120, "\n", kCounting), false,
                 "line 1: not a hexadecimal number after 7 values"},
        ReadCase{"PrefixWithoutDigits",
                 Values(16, "\r\n", kCounting) + "0x " + Values(111, "\n", kCounting), false,
                 "line 2: not a hexadecimal number after 16 values"},
        ReadCase{"TextGluedToTheLast", Values(127, "\n", kCounting) + "7fzz", false,
                 "line 8: not a hexadecimal number after 127 values"}),
    [](const ::testing::TestParamInfo<ReadCase>& c) { return std::string(c.param.name); });

TEST(ImageWriterTest, WritesEightLinesOfSixteenLowercaseValuesWithCrLf) {
  std::FILE* file = OpenTemporaryFile();
  // Values run from 0x80 to 0xFF, so each has its high bit set and differs from its address.
  const std::error_code error = WriteImageValues(
      file, [](std::uint16_t address) { return static_cast<std::uint8_t>(0x80 + address); });
  EXPECT_FALSE(error);
  // A stream open for update must be repositioned between writing and reading, and the text starts
  // at the beginning.
  std::rewind(file);
  std::string text;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    text.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  EXPECT_EQ(text, Values(128, "\r\n", [](int a) { return TwoDigits(0x80 + a); }));
  // Eight lines of 32 digits, 15 spaces and CR LF: 8 * 49 = 392.
  EXPECT_EQ(text.size(), 392u);
}

}  // namespace
