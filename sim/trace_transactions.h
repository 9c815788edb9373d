// A logic analyser's protocol decoder run over a recorded trace: the
// transactions of a VCD file as the bus's own recorder would have decoded
// them live, for a bus that ran in another process (owsim --trace).
#pragma once

#include <istream>
#include <vector>

#include "sim/transaction.h"

namespace sim {

// The transactions of a trace that VcdTrace wrote. Throws std::runtime_error
// on text that is not such a trace.
std::vector<Transaction> DecodeTrace(std::istream& vcd);

}  // namespace sim
