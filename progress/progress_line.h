// The progress of a long command (a Fill or a Load takes minutes behind a
// slow converter) on standard error, only when that is a terminal: a short
// text written where the cursor stands and rewritten in place, and taken off
// again, the cursor back where it was, before anything else is printed, when
// the command ends and when a terminating signal ends the program. Backspaces
// and blanks do it, which every terminal and console window understands; the
// screen then shows what it would have shown without it, and no pipe or file
// ever holds it.
#pragma once

#include <string_view>

// Shows " task done/total" in place of what was shown before.
void ShowProgress(const char* task, unsigned done, unsigned total);

// Takes the progress text off the screen, if one is shown. Whatever may print
// while a command shows its progress calls this first.
void EraseProgress();

// Where the progress goes: whether it would be seen there (asked at each
// update, so that a stream redirected meanwhile is respected), and the
// writing of a text. The program's own is standard error, when that is a
// terminal; a test may put another in its place. A terminating signal takes
// the text off standard error itself.
struct ProgressOutput {
  bool (*shown)();
  void (*write)(std::string_view text);
};

// Standard error, flushed after each text, when it is a terminal.
ProgressOutput StandardErrorProgress();

// The output of every progress update from now on.
void UseProgressOutput(const ProgressOutput& newOutput);
