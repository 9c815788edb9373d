#include "sim/trace_transactions.h"

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

struct Levels {
  bool txLow = false;
  bool lineHigh = true;
};

[[noreturn]] void Malformed(const std::string& line) {
  throw std::runtime_error("not a bus trace: " + line);
}

// The code of each traced signal, by name, from the $var lines.
std::map<std::string, char> ReadHeader(std::istream& vcd) {
  std::map<std::string, char> codes;
  for (std::string line; std::getline(vcd, line);) {
    if (line == "$enddefinitions $end") {
      return codes;
    }
    std::istringstream words(line);
    std::string var;
    std::string kind;
    int width = 0;
    char code = 0;
    std::string name;
    if (words >> var >> kind >> width >> code >> name && var == "$var") {
      codes[name] = code;
    }
  }
  Malformed("no $enddefinitions");
}

class Replay {
 public:
  explicit Replay(const std::map<std::string, char>& codes)
      : tx_(Code(codes, "tx")), line_(Code(codes, "line")) {}

  // One line after the header: a timestamp, a value change or a keyword.
  void Take(const std::string& text) {
    if (text.empty() || text[0] == '$') {
      return;
    }
    if (text[0] == '#') {
      const Nanoseconds next = std::stoll(text.substr(1));
      if (stamped_) {
        Settle();
        FireSamplesBefore(next);
      }
      stamped_ = true;
      now_ = next;
      return;
    }
    if (text.size() != 2 || (text[0] != '0' && text[0] != '1')) {
      Malformed(text);
    }
    const bool high = text[0] == '1';
    if (text[1] == tx_) {
      levels_.txLow = !high;
    } else if (text[1] == line_) {
      levels_.lineHigh = high;
    }
  }

  std::vector<Transaction> Finish() {
    Settle();
    while (decoder_.NextEvent() != kNever) {
      decoder_.Fire(decoder_.NextEvent());
    }
    return decoder_.Transactions();
  }

 private:
  static char Code(const std::map<std::string, char>& codes, const char* name) {
    const auto found = codes.find(name);
    if (found == codes.end()) {
      Malformed(std::string("no signal ") + name);
    }
    return found->second;
  }

  // The changes of one moment reach the decoder together, as the bus hands
  // them over; the samples due at that moment come after them. The first
  // moment's values are the levels the trace began with.
  void Settle() {
    if (!started_) {
      decoder_.Prime(levels_.txLow, levels_.lineHigh);
      started_ = true;
      return;
    }
    decoder_.OnLevels(levels_.txLow, levels_.lineHigh, now_);
    FireSamplesBefore(now_ + 1);
  }

  void FireSamplesBefore(Nanoseconds time) {
    while (decoder_.NextEvent() < time) {
      decoder_.Fire(decoder_.NextEvent());
    }
  }

  char tx_;
  char line_;
  TransactionDecoder decoder_;
  Levels levels_;
  Nanoseconds now_ = 0;
  bool stamped_ = false;  // the first moment has begun
  bool started_ = false;  // the decoder knows the levels the trace began with
};

}  // namespace

std::vector<Transaction> DecodeTrace(std::istream& vcd) {
  Replay replay(ReadHeader(vcd));
  for (std::string line; std::getline(vcd, line);) {
    replay.Take(line);
  }
  return replay.Finish();
}

}  // namespace sim
