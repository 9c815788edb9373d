/*
 * Compares the exchange tally with an earlier one and writes one line to standard error, or
 * nothing when no byte went unanswered.
 */
#include "console/echo_report.h"

#include <cstdio>

#include "common/com_port_name.h"

std::string BytesWithoutEcho(const ExchangeTally& during) {
  return std::to_string(during.unanswered) + " of " + std::to_string(during.bytes) +
         " bytes got no echo in time";
}

void ReportBytesWithoutEcho(const ExchangeTally& before, bool suggestActiveAdapter) {
  const ExchangeTally during = ExchangesSince(before);
  if (during.unanswered != 0) {
    // Missing echoes alone do not bring the hint: at least one reset since before must have been
    // silent too.
    const bool suggest = suggestActiveAdapter && during.silentResets != 0;
    std::fprintf(stderr, "%s: %s%s\n", ComPortName(linkState.portNumber).c_str(),
                 BytesWithoutEcho(during).c_str(),
                 suggest ? "; an active adapter? try --adapter=active" : "");
  }
}
