// The texts the program may print, as a checker of whole transcripts: every
// piece of standard output must be one of the program's own texts, and every
// line of standard error a file report.
#pragma once

#include <cstddef>
#include <string>

// The offset of the first character of out that begins none of the program's
// texts, or std::string::npos when all of out is made of them.
std::size_t FirstForeignOutput(const std::string& out);

// Whether every line of err is "name: reason", name being one word (cut short
// where the typed word held a zero byte) and reason the system's text or
// Load's own.
bool OnlyFileReports(const std::string& err);

// Whether out ends with a prompt, where a command waited for its answer, and
// the line break printed when the input ended there.
bool EndsAtAPrompt(const std::string& out);
