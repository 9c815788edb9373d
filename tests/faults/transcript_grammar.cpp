/*
 * Splits a transcript into known pieces from left to right: FirstForeignOutput asks LongestText
 * how much of the remaining output is one fixed text, prompt or pattern, skips that much and
 * repeats until the end or a position where nothing fits. The other two checks stand alone, one
 * matching standard error against a single expression, the other comparing the end of the output
 * with the prompts.
 */
#include "tests/faults/transcript_grammar.h"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>

namespace {

// Kept apart from the fixed texts because EndsAtAPrompt accepts these alone: output that ends at
// the menu line does not count.
constexpr std::array<std::string_view, 6> kPrompts = {
    "Address (hex):",    "Data    (hex):",     "Data for polution (hex):",
    "Filename to read:", "Filename to write:", "COM port number (1,2):",
};

constexpr std::array<std::string_view, 12> kFixedTexts = {
    "1:Dump  2:Single 3:Polute 4:Load 5:Save mem. 6:Port num 7:Exit >>>",
    "Input error\n",
    "TouchReset:  0 no presence detect\n",
    "TouchReset:  1 presence pulse no alarm\n",
    "TouchReset:  2 alarm followed by presence\n",
    "TouchReset:  3 short circuit to ground\n",
    "TouchReset:  4 no com port found\n",
    "Error: Invalid LOW address return\n",
    "Error: Invalid HIGH address return\n",
    "Error: Overflow\n",
    "Invalid data returned\n",
    // The line break after a dump, and the one at the end of input at the menu.
    "\n",
};

struct Pattern {
  char first;  // every match begins with it; 0 when it varies
  std::regex expression;
};

const std::array<Pattern, 5>& Patterns() {
  static const std::array<Pattern, 5> patterns = {
      Pattern{'C', std::regex("COM port #[1-4] at 0x[1-9a-f][0-9a-f]*\n")},
      Pattern{'D', std::regex("Device ID: [0-9]{1,3}, Serial number: [0-9A-F]{8}, "
                              "CRC: 0x[0-9A-F]{1,2}\n")},
      Pattern{'\n', std::regex("\n[0-9A-F]{4} (?:[0-9A-F]{2} ){16}[0-9A-Za-z.]{16}")},
      Pattern{'W', std::regex("Writting : \\([0-9a-f]{4}\\) <-  [0-9a-f]{2}\n")},
      // One value of a load's echo.
      Pattern{0, std::regex("[0-9a-f]{2}[ \n]")},
  };
  return patterns;
}

// rest must not be empty, since front() is read. The longest match has to win because one text can
// begin another: at a dump row the lone line break fits 1 character, the row pattern 70.
std::size_t LongestText(std::string_view rest) {
  std::size_t longest = 0;
  for (const std::string_view text : kFixedTexts) {
    if (rest.starts_with(text)) {
      longest = std::max(longest, text.size());
    }
  }
  for (const std::string_view prompt : kPrompts) {
    if (rest.starts_with(prompt)) {
      longest = std::max(longest, prompt.size());
    }
  }
  for (const Pattern& pattern : Patterns()) {
    if (pattern.first != 0 && rest.front() != pattern.first) {
      continue;
    }
    std::cmatch match;
    // match_continuous pins the match to the start of rest; without it, a text further on would
    // count as fitting here.
    if (std::regex_search(rest.data(), rest.data() + rest.size(), match, pattern.expression,
                          std::regex_constants::match_continuous)) {
      longest = std::max(longest, static_cast<std::size_t>(match.length(0)));
    }
  }
  return longest;
}

}  // namespace

std::size_t FirstForeignOutput(const std::string& out) {
  std::size_t position = 0;
  while (position < out.size()) {
    const std::size_t length = LongestText(std::string_view(out).substr(position));
    if (length == 0) {
      return position;
    }
    position += length;
  }
  return std::string::npos;
}

bool OnlyFileReports(const std::string& err) {
  // Empty input passes with zero repetitions; a last line without its line break fails.
  static const std::regex reports("(?:[^\\s]*: [^\n]+\n)*");
  return std::regex_match(err, reports);
}

bool EndsAtAPrompt(const std::string& out) {
  return std::any_of(kPrompts.begin(), kPrompts.end(), [&](std::string_view prompt) {
    return out.ends_with(std::string(prompt) + "\n");
  });
}
