#include "input/operator_input.h"

#include "input/number_scan.h"

namespace {

// Reads the next line of the source, its line break included, keeping at most
// kMaxLineLength characters of it. False at the end of input, when there is not
// a single character left.
bool FetchLine(OperatorInput& input) {
  input.line.clear();
  input.position = 0;
  int c = std::getc(input.source);
  if (c == EOF) {
    input.ended = true;
    return false;
  }
  for (; c != EOF && c != '\n'; c = std::getc(input.source)) {
    if (input.line.size() < kMaxLineLength) {
      input.line.push_back(static_cast<char>(c));
    }
  }
  if (c == '\n' && input.line.size() < kMaxLineLength) {
    input.line.push_back('\n');
  }
  return true;
}

// Skips white space, line breaks included, taking new lines as needed.
bool SkipWhiteSpace(OperatorInput& input) {
  for (;;) {
    if (input.position >= input.line.size()) {
      if (!FetchLine(input)) {
        return false;
      }
    } else if (IsWhiteSpace(static_cast<unsigned char>(input.line[input.position]))) {
      ++input.position;
    } else {
      return true;
    }
  }
}

// A number never runs past the current line, which ends in its line break.
struct LineCursor {
  OperatorInput& input;
  int Peek() const {
    return input.position < input.line.size()
               ? static_cast<unsigned char>(input.line[input.position])
               : EOF;
  }
  void Advance() { ++input.position; }
};

InputResult ReadNumber(OperatorInput& input, unsigned base, std::uint32_t& value) {
  if (!SkipWhiteSpace(input)) {
    return EndOfInput;
  }
  LineCursor cursor{input};
  return ScanNumber(cursor, base, value) ? GotInput : NoNumber;
}

}  // namespace

void DiscardPendingInput(OperatorInput& input) {
  input.position = input.line.size();
}

int ReadCommandKey(OperatorInput& input) {
  if (input.position >= input.line.size() && !FetchLine(input)) {
    return EOF;
  }
  return static_cast<unsigned char>(input.line[input.position++]);
}

InputResult ReadHex(OperatorInput& input, std::uint32_t& value) {
  return ReadNumber(input, 16, value);
}

InputResult ReadDecimal(OperatorInput& input, std::int32_t& value) {
  std::uint32_t bits = 0;
  const InputResult result = ReadNumber(input, 10, bits);
  if (result == GotInput) {
    value = static_cast<std::int32_t>(bits);
  }
  return result;
}

InputResult ReadWord(OperatorInput& input, std::string& word) {
  if (!SkipWhiteSpace(input)) {
    return EndOfInput;
  }
  const std::size_t start = input.position;
  while (input.position < input.line.size() &&
         !IsWhiteSpace(static_cast<unsigned char>(input.line[input.position]))) {
    ++input.position;
  }
  word.assign(input.line, start, input.position - start);
  return GotInput;
}
