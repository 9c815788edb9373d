// What a terminal shows after a text, for tests of what the program leaves
// on a screen.
#pragma once

#include <string>
#include <string_view>

namespace harness {

// The screen of a terminal after text: a printable character overwrites the
// cell at the cursor and moves it right, a backspace moves it left (never
// past the line's start), a carriage return to the line's start, a line feed
// to the start of the next line. Lines without their trailing blanks, each
// ended by a line feed.
std::string Screen(std::string_view text);

}  // namespace harness
