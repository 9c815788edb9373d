// What the sessions of owmem on owsim's pseudo-terminals share: the COM port
// variables that point owmem at the terminals, every port it may look at
// named, and the adapter that owsim plays and owmem is told of.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pty_sessions {

// Every COM port the program may look at: COM3 and COM4 lead nowhere.
inline std::vector<std::string> Ports(const std::string& com1, const std::string& com2) {
  return {"OWMEM_COM1=" + com1, "OWMEM_COM2=" + com2, "OWMEM_COM3=/nonexistent/owmem-com3",
          "OWMEM_COM4=/nonexistent/owmem-com4"};
}

// COM2 on path; the others lead nowhere.
inline std::vector<std::string> Com2On(const std::string& path) {
  return Ports("/nonexistent/owmem-com1", path);
}

struct Adapter {
  const char* name;
  std::vector<std::string> args;  // of both owsim and owmem
};

inline const Adapter kPassiveAdapter{"Passive", {}};
inline const Adapter kActiveAdapter{"Active", {"--adapter=active"}};

inline void PrintTo(const Adapter& adapter, std::ostream* out) {
  *out << adapter.name;
}

// first, then then.
inline std::vector<std::string> Joined(std::vector<std::string> first,
                                       const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

}  // namespace pty_sessions
