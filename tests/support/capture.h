// Captures what code under test prints on standard output and standard error.
#pragma once

#include <functional>
#include <string>

struct CapturedOutput {
  std::string out;
  std::string err;
};

// Runs body with file descriptors 1 and 2 sent to temporary files.
CapturedOutput CaptureOutput(const std::function<void()>& body);
