// The VCD trace of a reset and a few slots: a well-formed file whose edges
// fall where the frames put them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/serial_line.h"
#include "tests/sim/register_program.h"
#include "tests/support/temporary_files.h"

namespace sim {
namespace {

using testing::RegisterProgram;

struct Edge {
  Nanoseconds time;
  bool high;
};

// Signals are keyed by name, not by VCD identifier. One that never changes has no entry in
// changes, so at() throws for it.
struct ParsedVcd {
  std::vector<std::string> header;
  std::map<std::string, std::vector<Edge>> changes;  // by signal name, after the initial values
  std::map<std::string, bool> initial;
};

// Reads the header and then one timestamp or one value change per line, and
// fails the test on anything else.
ParsedVcd Parse(const std::string& text) {
  ParsedVcd vcd;
  std::istringstream in(text);
  std::string line;
  std::map<char, std::string> names;
  // Matches one-bit signals with a one-character identifier: "$var wire 1 ! tx $end" maps '!' to
  // tx.
  const std::regex var(R"(\$var wire 1 (\S) (\S+) \$end)");
  while (std::getline(in, line) && line != "$enddefinitions $end") {
    vcd.header.push_back(line);
    std::smatch match;
    if (std::regex_match(line, match, var)) {
      names[match[1].str()[0]] = match[2];
    }
  }
  // Below zero, so that a first stamp of #0 passes the strict comparison.
  Nanoseconds now = -1;
  bool inDump = false;
  while (std::getline(in, line)) {
    // Values between $dumpvars and $end are starting levels, not edges.
    if (line == "$dumpvars" || line == "$end") {
      inDump = line == "$dumpvars";
      continue;
    }
    if (line.size() > 1 && line[0] == '#') {
      const Nanoseconds stamp = std::stoll(line.substr(1));
      EXPECT_GT(stamp, now) << "timestamps increase";
      now = stamp;
      continue;
    }
    EXPECT_EQ(line.size(), 2u) << line;
    EXPECT_TRUE(line[0] == '0' || line[0] == '1') << line;
    EXPECT_EQ(names.count(line[1]), 1u) << line;
    const bool high = line[0] == '1';
    if (inDump) {
      vcd.initial[names[line[1]]] = high;
    } else {
      vcd.changes[names[line[1]]].push_back(Edge{now, high});
    }
  }
  return vcd;
}

// The length of some bit times in nanoseconds, at 115200 / divisor bit/s: Bits(5, 11) is 55e9 /
// 115200 = 477431, Bits(1, 1) is 8681.
Nanoseconds Bits(double bits, int divisor) {
  return static_cast<Nanoseconds>(std::llround(bits * divisor * 1e9 / 115200.0));
}

void ExpectEdges(const std::vector<Edge>& actual, const std::vector<Edge>& expected,
                 const char* signal) {
  // A mismatch in count returns from here at once, as the loop below indexes both vectors by
  // expected's size.
  ASSERT_EQ(actual.size(), expected.size()) << signal;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].high, expected[i].high) << signal << " edge " << i;
    // One nanosecond of slack absorbs the rounding of fractional bit times.
    EXPECT_NEAR(static_cast<double>(actual[i].time), static_cast<double>(expected[i].time), 1.0)
        << signal << " edge " << i;
  }
}

TEST(TraceTest, ResetAndSlotsAsValueChanges) {
  Machine machine;
  Bus& bus = machine.AddComPort(1, 0x3F8).bus();
  bus.AddDevice(kStandardRomCode);
  RegisterProgram program(machine, 0x3F8);
  program.SetUp(11);
  std::ostringstream out;
  bus.TraceTo(out);

  program.Write(0, 0xF0);
  // The frame's falling edge is expected at the moment the write ends, so the clock is read right
  // after it.
  const Nanoseconds reset = machine.Now();
  // The reset's byte is awaited before the divisor changes, as its frame has to run at divisor 11.
  ASSERT_TRUE(program.Receive(machine.ReadTickCount()).has_value());
  program.SetDivisor(1);
  std::vector<Nanoseconds> slots;
  for (const std::uint8_t slotByte : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
    // A byte is received at its stop bit's centre, before the transmitter is done. Written then,
    // the next byte would wait in the holding register and its edge would come later than the time
    // noted below.
    program.WaitForTransmitterEmpty();
    program.Write(0, slotByte);
    slots.push_back(machine.Now());
    ASSERT_TRUE(program.Receive(machine.ReadTickCount()).has_value());
  }
  bus.StopTrace();
  const ParsedVcd vcd = Parse(out.str());

  const std::string header = [&] {
    std::string all;
    for (const std::string& line : vcd.header) {
      all += line + '\n';
    }
    return all;
  }();
  EXPECT_NE(header.find("$timescale 1ns $end"), std::string::npos) << header;
  EXPECT_NE(header.find("$scope module"), std::string::npos) << header;
  EXPECT_NE(header.find("$upscope $end"), std::string::npos) << header;
  EXPECT_EQ(vcd.initial, (std::map<std::string, bool>{{"tx", true}, {"line", true}, {"rx", true}}));

  // The reset: start bit and four 0 bits at divisor 11; the presence pulse 30 µs
  // after the release, 120 µs long. Then a write-1 slot (the start bit only) and
  // a write-0 slot (start bit and eight 0 bits) at divisor 1.
  const Nanoseconds release = reset + Bits(5, 11);
  const std::vector<Edge> tx{{reset, false},    {release, true},
                             {slots[0], false}, {slots[0] + Bits(1, 1), true},
                             {slots[1], false}, {slots[1] + Bits(9, 1), true}};
  std::vector<Edge> line = tx;
  // Edges are compared by index, so the pulse goes in by time: after the reset's two edges and
  // before the first slot. It ends 627 µs into a frame of 955 µs.
  line.insert(line.begin() + 2,
              {Edge{release + 30 * kMicrosecond, false}, Edge{release + 150 * kMicrosecond, true}});
  ExpectEdges(vcd.changes.at("tx"), tx, "tx");
  ExpectEdges(vcd.changes.at("line"), line, "line");
  // RX follows the line with no delay, presence pulse included.
  ExpectEdges(vcd.changes.at("rx"), line, "rx");
}

TEST(TraceTest, TraceToAFile) {
  const ScratchDirectory scratch;
  const std::string path = (scratch.Path() / "trace.vcd").string();
  SerialLine line;
  line.bus().TraceToFile(path);
  // 0xF0 gives two edges on TX: low at the start bit, high after the four 0 bits.
  line.Exchange(0xF0, 104'167);
  line.bus().StopTrace();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const ParsedVcd vcd = Parse(text.str());
  EXPECT_EQ(vcd.changes.at("tx").size(), 2u);
  EXPECT_THROW(line.bus().TraceToFile("/nonexistent-directory/trace.vcd"), std::runtime_error);
}

}  // namespace
}  // namespace sim
