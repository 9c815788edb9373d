// Opening a file to be read whole, such as a memory image.
#pragma once

#include <cstdio>
#include <string>

// Opens name for reading in binary mode, or returns nullptr with errno set.
// A named pipe that no program holds open for writing is refused at once
// (ENXIO, as a pipe that nobody reads is refused for writing) instead of
// waiting for a writer that may never come.
std::FILE* OpenForReading(const std::string& name);
