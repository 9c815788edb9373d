#include "tests/support/session.h"

#include <cstdio>

#include "console/command_loop.h"
#include "link/link.h"
#include "tests/support/capture.h"

Transcript RunSession(const std::string& typed) {
  linkState = {};
  std::string text = typed;
  // An empty memory stream is not portable; an empty input is /dev/null.
  std::FILE* stream =
      text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
  OperatorInput input(stream);
  int status = -1;
  const CapturedOutput output = CaptureOutput([&] { status = RunOwmem(input); });
  std::fclose(stream);
  return {output.out, output.err, status};
}
