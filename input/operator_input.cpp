#include "input/operator_input.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "input/number_scan.h"

namespace {

// Ends the input where the source has, and keeps the reason when a read
// failed rather than met the end.
void NoteEnd(OperatorInput& input) {
  if (std::ferror(input.source) != 0 && input.readError == 0) {
    input.readError = errno != 0 ? errno : EIO;
  }
}

// Whether the next character of the source is a line feed, which stays unread.
bool LineFeedFollows(std::FILE* source) {
  const int next = std::getc(source);
  if (next == EOF) {
    return false;
  }
  std::ungetc(next, source);
  return next == '\n';
}

// Whether c, read once the line holds kMaxLineLength characters, is still
// kept: only the CR of a CR LF line end, which is no character of the line.
bool KeptBeyondTheBound(const OperatorInput& input, int c) {
  return c == '\r' && !input.cut && input.line.size() == kMaxLineLength &&
         LineFeedFollows(input.source);
}

// Reads the next line of the source, its line break included, keeping at most
// kMaxLineLength characters of it. False at the end of input, when there is not
// a single character left, and after a read that failed.
bool FetchLine(OperatorInput& input) {
  input.line.clear();
  input.position = 0;
  input.cut = false;
  int c = input.readError == 0 ? std::getc(input.source) : EOF;
  for (; c != EOF && c != '\n'; c = std::getc(input.source)) {
    if (input.line.size() < kMaxLineLength || KeptBeyondTheBound(input, c)) {
      input.line.push_back(static_cast<char>(c));
    } else {
      input.cut = true;
    }
  }
  if (c == EOF) {
    NoteEnd(input);
  } else if (!input.cut) {
    input.line.push_back('\n');
  }
  input.ended = input.line.empty();
  return !input.ended;
}

bool ReachedCut(const OperatorInput& input) {
  return input.cut && input.position >= input.line.size();
}

// Skips white space, line breaks included, taking new lines as needed, but
// never past the cut of a line. GotInput at a character that is not white
// space.
InputResult SkipWhiteSpace(OperatorInput& input) {
  for (;;) {
    if (ReachedCut(input)) {
      return NoNumber;
    }
    if (input.position >= input.line.size()) {
      if (!FetchLine(input)) {
        return EndOfInput;
      }
    } else if (IsWhiteSpace(static_cast<unsigned char>(input.line[input.position]))) {
      ++input.position;
    } else {
      return GotInput;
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
  const InputResult skipped = SkipWhiteSpace(input);
  if (skipped != GotInput) {
    return skipped;
  }
  LineCursor cursor{input};
  std::uint32_t scanned = 0;
  if (!ScanNumber(cursor, base, scanned) || ReachedCut(input)) {
    return NoNumber;
  }
  value = scanned;
  return GotInput;
}

// Nothing but white space up to the line's end, which is known.
bool OnlyWhiteSpaceLeft(const OperatorInput& input) {
  const auto rest = input.line.begin() + static_cast<std::ptrdiff_t>(input.position);
  return !input.cut && std::all_of(rest, input.line.end(), [](char c) {
    return IsWhiteSpace(static_cast<unsigned char>(c));
  });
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
  const InputResult skipped = SkipWhiteSpace(input);
  if (skipped != GotInput) {
    return skipped;
  }
  const std::size_t start = input.position;
  while (input.position < input.line.size() &&
         !IsWhiteSpace(static_cast<unsigned char>(input.line[input.position]))) {
    ++input.position;
  }
  if (ReachedCut(input)) {
    return NoNumber;
  }
  word.assign(input.line, start, input.position - start);
  return GotInput;
}

InputResult ReadLoneWord(OperatorInput& input, std::string& word) {
  std::string read;
  const InputResult result = ReadWord(input, read);
  if (result != GotInput) {
    return result;
  }
  if (!OnlyWhiteSpaceLeft(input)) {
    return NoNumber;
  }
  word = std::move(read);
  return GotInput;
}
