// The progress of a long command (a Fill or a Load takes minutes behind a
// slow converter) on standard error, only when that is a terminal: a short
// text written where the cursor stands and rewritten in place, and taken off
// again, the cursor back where it was, before anything else is printed, when
// the command ends and when a terminating signal ends the program. Backspaces
// and blanks do it, which every terminal and console window understands; the
// screen then shows what it would have shown without it, and no pipe or file
// ever holds it.
#pragma once

// Shows " task done/total" in place of what was shown before.
void ShowProgress(const char* task, unsigned done, unsigned total);

// Takes the progress text off the screen, if one is shown. Whatever may print
// while a command shows its progress calls this first.
void EraseProgress();
