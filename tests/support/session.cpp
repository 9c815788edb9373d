/*
 * Runs the console loop in-process on a freshly started link, with a temporary file as its input
 * and both outputs captured.
 */
#include "tests/support/session.h"

#include <algorithm>
#include <cstdio>

#include "console/command_loop.h"
#include "link/register_master.h"
#include "tests/support/capture.h"
#include "tests/support/fresh_link.h"
#include "tests/support/temporary_files.h"

void StartFreshLinkOnRegisterMaster() {
  static RegisterMaster master;
  StartFreshLink(master);
}

Transcript RunSession(const std::string& typed, const ProgramOptions& options) {
  StartFreshLinkOnRegisterMaster();
  std::FILE* stream = OpenTextStream(typed);
  OperatorInput input(stream);
  int status = -1;
  const CapturedOutput output = CaptureOutput([&] { status = RunOwmem(input, options); });
  std::fclose(stream);
  return {output.out, output.err, status};
}

bool AnyWriteScratchpad(const sim::Bus& bus) {
  const auto& transactions = bus.Transactions();
  return std::any_of(transactions.begin(), transactions.end(), [](const sim::Transaction& t) {
    // Only the sent bytes count, so a write that got no answer is found too; the length check
    // comes first because both bytes are indexed.
    return t.bytes.size() >= 2 && t.bytes[0].sent == 0xCC && t.bytes[1].sent == 0x0F;
  });
}
