// A read-back's faults named in their order, "low high overflow data", so
// that a table row shows which a case expects.
#pragma once

#include <string>

#include "device/memory.h"

inline std::string Named(const ReadBackFaults& faults) {
  std::string names;
  for (const auto& [found, name] : {std::pair{faults.lowAddress, "low"},
                                    std::pair{faults.highAddress, "high"},
                                    std::pair{faults.overflow, "overflow"},
                                    std::pair{faults.data, "data"}}) {
    if (found) {
      names += (names.empty() ? "" : " ") + std::string(name);
    }
  }
  return names;
}
