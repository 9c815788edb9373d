#include "tests/support/screen.h"

namespace harness {

std::string Screen(std::string_view text) {
  std::string screen;
  std::string line;
  std::size_t column = 0;
  auto endLine = [&] {
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + '\n';
    line.clear();
    column = 0;
  };
  for (const char c : text) {
    if (c == '\n') {
      endLine();
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      column -= column > 0 ? 1 : 0;
    } else {
      if (column >= line.size()) {
        line.resize(column + 1, ' ');
      }
      line[column++] = c;
    }
  }
  endLine();
  return screen;
}

}  // namespace harness
