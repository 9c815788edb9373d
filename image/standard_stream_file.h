// Names that lead to one of the program's own standard streams, such as
// /dev/stdout, /proc/self/fd/2 or the name of the file that standard output
// was sent to.
#pragma once

#include <string>
#include <system_error>

// The standard stream (0, 1 or 2) whose open file name is, the outputs looked
// at before the input (a terminal is often all three); -1 for none, or where
// the system cannot tell (Windows).
int StandardStreamOf(const std::string& name);

// Why a file that is the program's standard input is not written.
std::error_code StandardInputRefusal();
