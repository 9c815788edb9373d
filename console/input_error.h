// What a command says when an answer holds no usable number or name.
#pragma once

#include <cstdio>

inline void ReportInputError() {
  std::printf("Input error\n");
}
