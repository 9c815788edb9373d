#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "input/operator_input.h"
#include "tests/support/temporary_files.h"

namespace {

// Operator input over an in-memory stream of typed lines.
class TypedInput {
 public:
  // The input is built from stream_, so stream_ has to be declared, and therefore initialised,
  // before it. This is why the private section stands in front of the second public one.
  explicit TypedInput(const std::string& text) : stream_(OpenTextStream(text)), input{stream_} {}
  ~TypedInput() { std::fclose(stream_); }
  // The destructor closes the stream, so a copy would close it a second time.
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;

  // What a following conversion would see of the current line.
  std::string Unread() const { return input.line.substr(input.position); }

 private:
  std::FILE* stream_;

 public:
  OperatorInput input;
};

struct NumberCase {
  const char* typed;
  InputResult result;
  std::uint32_t value;  // 7 when nothing is stored
  const char* unread;
};

// PrintToString quotes the text and escapes line breaks and tabs, so a failing case is named on
// one line.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << "typed " << ::testing::PrintToString(std::string(c.typed));
}

class HexTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(HexTest, ReadsAsPercentXDoes) {
  const NumberCase& c = GetParam();
  TypedInput typed(c.typed);
  std::uint32_t value = 7;
  EXPECT_EQ(ReadHex(typed.input, value), c.result);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(typed.Unread(), c.unread);
}

// Blank lines and leading blanks are skipped until a number starts. A sign wraps, so -1 stores
// 0xFFFFFFFF, and of nine digits the low 32 bits stay, so 123456789 stores 0x23456789. "0Xg"
// counts as a zero with the g left over. "zz" stays unread as a whole, while blanks without a line
// break run into the end of the input.
INSTANTIATE_TEST_SUITE_P(Typed, HexTest,
                         ::testing::Values(NumberCase{"ab\n", GotInput, 0xAB, "\n"},
                                           NumberCase{"1AB rest\n", GotInput, 0x1AB, " rest\n"},
                                           NumberCase{"\n\n  \t 10\n", GotInput, 0x10, "\n"},
                                           NumberCase{"0x7f\n", GotInput, 0x7F, "\n"},
                                           NumberCase{"0Xg\n", GotInput, 0, "g\n"},
                                           NumberCase{"-1\n", GotInput, 0xFFFFFFFF, "\n"},
                                           NumberCase{"+2f,\n", GotInput, 0x2F, ",\n"},
                                           NumberCase{"123456789\n", GotInput, 0x23456789, "\n"},
                                           NumberCase{"zz\n", NoNumber, 7, "zz\n"},
                                           NumberCase{"   ", EndOfInput, 7, ""},
                                           NumberCase{"", EndOfInput, 7, ""}));

TEST(DecimalTest, ReadsAsPercentDDoes) {
  // Negative results are written as their 32-bit pattern, -3 as 0xFFFFFFFD, so that NumberCase
  // serves both number tests.
  const NumberCase cases[] = {{"258\n", GotInput, 258, "\n"},
                              {" 1 7\n", GotInput, 1, " 7\n"},
                              {"-3\n", GotInput, static_cast<std::uint32_t>(-3), "\n"},
                              {"1a\n", GotInput, 1, "a\n"},
                              {"a\n", NoNumber, 7, "a\n"}};
  for (const NumberCase& c : cases) {
    TypedInput typed(c.typed);
    std::int32_t value = 7;
    EXPECT_EQ(ReadDecimal(typed.input, value), c.result) << c.typed;
    EXPECT_EQ(static_cast<std::uint32_t>(value), c.value) << c.typed;
    EXPECT_EQ(typed.Unread(), c.unread) << c.typed;
  }
}

// The target's width decides what stays: 0x1AB in eight bits is 0xAB, 0x12345 in sixteen bits is
// 0x2345. The second read carries on in the same line.
TEST(HexIntoTest, KeepsTheLowBitsOfTheTarget) {
  TypedInput typed("1AB 12345\n");
  std::uint8_t value = 0;
  std::uint16_t address = 0;
  EXPECT_EQ(ReadHexInto(typed.input, value), GotInput);
  EXPECT_EQ(ReadHexInto(typed.input, address), GotInput);
  EXPECT_EQ(value, 0xAB);
  EXPECT_EQ(address, 0x2345);
}

TEST(WordTest, TakesOneLongWord) {
  const std::string longName(5000, 'n');
  // The empty line and the two leading blanks must be skipped, and the word must stop at the blank
  // behind it, which stays unread.
  TypedInput typed("\n  " + longName + " second\n");
  std::string word;
  EXPECT_EQ(ReadWord(typed.input, word), GotInput);
  EXPECT_EQ(word, longName);
  EXPECT_EQ(typed.Unread(), " second\n");
}

struct LoneWordCase {
  const char* name;
  const char* typed;
  InputResult result;
};

void PrintTo(const LoneWordCase& c, std::ostream* os) {
  *os << c.name;
}

class LoneWordTest : public ::testing::TestWithParam<LoneWordCase> {};

// A word with more after it on its line is no answer; white space after it,
// a carriage return included, is nothing more.
TEST_P(LoneWordTest, TakesAWordOnlyWhenNothingFollowsIt) {
  TypedInput typed(GetParam().typed);
  std::string word = "old";
  EXPECT_EQ(ReadLoneWord(typed.input, word), GetParam().result);
  EXPECT_EQ(word, GetParam().result == GotInput ? "report" : "old");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoneWordTest,
    ::testing::Values(LoneWordCase{"Alone", "report\n", GotInput},
                      LoneWordCase{"OnTheNextLine", "\n  report\n", GotInput},
                      LoneWordCase{"BlanksAndCarriageReturn", "report \t\r\n", GotInput},
                      LoneWordCase{"AtTheEndOfInput", "report", GotInput},
                      LoneWordCase{"AnotherWord", "report 2025.txt\n", NoNumber},
                      LoneWordCase{"AnotherWordBeforeCarriageReturn", "report x\r\n", NoNumber},
                      LoneWordCase{"NothingAtAll", "", EndOfInput}),
    [](const ::testing::TestParamInfo<LoneWordCase>& c) { return std::string(c.param.name); });

// The bound is pinned here as a number: a line of 65 536 characters is whole,
// one character more is cut, whichever line end it has.
constexpr std::size_t kBound = 65536;

struct LongLineCase {
  const char* name;
  std::size_t length;  // of the line, without its line break; the answer "ab" at its end
  const char* lineEnd;
  InputResult result;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
  *os << c.name;
}

class LongLineTest : public ::testing::TestWithParam<LongLineCase> {};

// A number or a word that reaches the cut takes nothing, neither from the cut
// line nor from the lines after it, and the next line is read whole.
TEST_P(LongLineTest, AnAnswerThatReachesTheCutIsNone) {
  const LongLineCase& c = GetParam();
  const std::string typed = std::string(c.length - 2, ' ') + "ab" + c.lineEnd + "7 next\n";
  TypedInput hexLine(typed);
  TypedInput wordLine(typed);
  std::uint32_t value = 7;
  std::string word = "old";
  EXPECT_EQ(ReadHex(hexLine.input, value), c.result);
  EXPECT_EQ(ReadWord(wordLine.input, word), c.result);
  EXPECT_EQ(value, c.result == GotInput ? 0xABu : 7u);
  EXPECT_EQ(word, c.result == GotInput ? "ab" : "old");
  for (TypedInput* typedInput : {&hexLine, &wordLine}) {
    EXPECT_LE(typedInput->input.line.capacity(), 2 * kBound);
    DiscardPendingInput(typedInput->input);
    EXPECT_EQ(ReadCommandKey(typedInput->input), '7');
    EXPECT_EQ(typedInput->Unread(), " next\n");
  }
}

// A CR that is not part of a CR LF line end is a character of the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, LongLineTest,
    ::testing::Values(LongLineCase{"Short", 10, "\n", GotInput},
                      LongLineCase{"FillsTheBound", kBound, "\n", GotInput},
                      LongLineCase{"FillsTheBoundEndingInCrLf", kBound, "\r\n", GotInput},
                      LongLineCase{"OneCharacterOver", kBound + 1, "\n", NoNumber},
                      LongLineCase{"OneCharacterOverEndingInCrLf", kBound + 1, "\r\n", NoNumber},
                      LongLineCase{"FillsTheBoundThenACrOfItsOwn", kBound, "\r\r\n", NoNumber},
                      LongLineCase{"ManyTimesLonger", 100 * kBound, "\n", NoNumber}),
    [](const ::testing::TestParamInfo<LongLineCase>& c) { return std::string(c.param.name); });

TEST(CommandKeyTest, IsTheFirstCharacterOfEachLineAfterTheRestIsDiscarded) {
  TypedInput typed("12\n\n 1\n7");
  std::string keys;
  // The key is kept as an int so that EOF stays distinct from a character. The four lines give
  // '1', a line break for the empty line, ' ' and '7'; the last has no line break and still
  // counts.
  for (int key = ReadCommandKey(typed.input); key != EOF; key = ReadCommandKey(typed.input)) {
    keys.push_back(static_cast<char>(key));
    DiscardPendingInput(typed.input);
  }
  EXPECT_EQ(keys, "1\n 7");
  EXPECT_TRUE(typed.input.ended);
}

TEST(CommandKeyTest, PromptsTakeTheRestOfTheLineBeforeANewOne) {
  // The key takes the 2, the address takes 10 from the same line, and the value finds only a line
  // break there and goes on to "ab".
  TypedInput typed("2 10\nab\n");
  std::uint32_t address = 0;
  std::uint32_t value = 0;
  EXPECT_EQ(ReadCommandKey(typed.input), '2');
  EXPECT_EQ(ReadHex(typed.input, address), GotInput);
  EXPECT_EQ(ReadHex(typed.input, value), GotInput);
  EXPECT_EQ(address, 0x10u);
  EXPECT_EQ(value, 0xABu);
  EXPECT_FALSE(typed.input.ended);
}

}  // namespace
