#include "tools/line_pacer.h"

#include <algorithm>

namespace owsim {

Nanoseconds LinePacer::EchoDue(Nanoseconds arrival, Nanoseconds duration) {
  const Nanoseconds start = std::max(lineFree_, arrival - allowance_);
  lineFree_ = start + duration;
  return lineFree_;
}

}  // namespace owsim
