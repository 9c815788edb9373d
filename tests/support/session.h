// Runs whole console sessions in-process on the simulated PC currently bound.
#pragma once

#include <string>

struct Transcript {
  std::string out;
  std::string err;
  int status;
};

// Starts the program afresh (its link state cleared) with typed as its whole
// standard input, and collects what it printed and its exit status.
Transcript RunSession(const std::string& typed);

// The menu line as the program prints it.
inline const std::string kMenu =
    "1:Dump  2:Single 3:Polute 4:Load 5:Save mem. 6:Port num 7:Exit >>>";
