// Operator input, taken a line at a time as a console delivers it: the command
// key is the first character of a line, and a command's prompts take their
// answers from the rest of that line before they wait for another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The most of a line that is kept, its line end (LF or CR LF) not counted. A
// console line is short (an answer, a file name); the rest of a longer line is
// read and dropped, so that no input can make the program grow, and a conversion that
// reaches the cut takes nothing: what stood beyond it is not known.
inline constexpr std::size_t kMaxLineLength = std::size_t{64} * 1024;

struct OperatorInput {
  explicit OperatorInput(std::FILE* from) : source(from) {}

  std::FILE* source;
  std::string line;          // the current line, its line break included, or
                             // its first kMaxLineLength characters when cut
  std::size_t position = 0;  // next unread character of line
  bool cut = false;          // the current line was longer than kMaxLineLength
  bool ended = false;        // a read has met the end of input
  int readError = 0;         // the errno of a read that failed; nothing is read after it
};

enum InputResult : std::uint8_t {
  GotInput = 0,
  NoNumber = 1,    // the next characters are not a number, and stay unread; or
                   // the conversion reached the cut of a line that was too long
  EndOfInput = 2,  // also after a read that failed
};

// Drops what is left of the current line. Never waits.
void DiscardPendingInput(OperatorInput& input);

// Waits for the next line and returns its first character, or EOF.
int ReadCommandKey(OperatorInput& input);

// "%x": hexadecimal with optional sign and 0x prefix, kept modulo 2^32.
InputResult ReadHex(OperatorInput& input, std::uint32_t& value);

// "%d": decimal with optional sign, kept modulo 2^32.
InputResult ReadDecimal(OperatorInput& input, std::int32_t& value);

// "%s": one word, as long as the line holds it; NoNumber when it reaches the
// cut, word then being left as it was.
InputResult ReadWord(OperatorInput& input, std::string& word);

// "%s" for an answer that is one word: NoNumber when more than white space
// follows the word on its line, or the line was cut, word then being left as
// it was.
InputResult ReadLoneWord(OperatorInput& input, std::string& word);

// "%x" into a narrower working value, which keeps the number's low bits.
template <typename Unsigned>
InputResult ReadHexInto(OperatorInput& input, Unsigned& target) {
  std::uint32_t value = 0;
  const InputResult result = ReadHex(input, value);
  if (result == GotInput) {
    target = static_cast<Unsigned>(value);
  }
  return result;
}
