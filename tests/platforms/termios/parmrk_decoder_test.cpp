/*
 * Checks the decoding of input that termios marks under PARMRK, where 0xFF 0x00 comes before a
 * byte received with an error and a real 0xFF is doubled. The tests feed a decoder one read after
 * another, as a mark may be cut anywhere between them, and compare the bytes with their error
 * flags. They also check when the decoder says a mark is still open, and that a reset drops it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platforms/stream/termios/parmrk_decoder.h"
#include "tests/platforms/termios/received_byte_printer.h"

namespace {

using termios_platform::ParmrkDecoder;
using Bytes = std::vector<std::uint8_t>;

constexpr ReceivedByte Plain(std::uint8_t value) {
  return {value, false};
}
constexpr ReceivedByte Framing(std::uint8_t value) {
  return {value, true};
}
// The line low through the stop bit with all data bits 0.
constexpr ReceivedByte Break() {
  return {0x00, true};
}

}  // namespace

namespace {

struct MarkCase {
  const char* name;
  std::vector<Bytes> reads;  // the input as successive reads delivered it
  std::vector<ReceivedByte> expected;
};

class ParmrkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ParmrkTest, GivesBackWhatTheReceiverSaw) {
  ParmrkDecoder decoder;
  std::vector<ReceivedByte> decoded;
  for (const Bytes& read : GetParam().reads) {
    // One decoder and one output for all reads: the state carries over from read to read, and the
    // bytes are added at the end.
    decoder.Decode(read, decoded);
  }
  EXPECT_EQ(decoded, GetParam().expected);
  // Each case ends on a complete sequence, so nothing may be held back.
  EXPECT_FALSE(decoder.InsideMark());
}

// An 0xFF is settled by what follows: another 0xFF makes one plain 0xFF, 0x00 makes the next byte
// an error, and 0x41 leaves both bytes plain. In 0xFF 0xFF 0xFF 0x00 0x55 the first pair must be
// used up before the mark is seen, giving 0xFF and then 0x55 with an error.
INSTANTIATE_TEST_SUITE_P(
    Marks, ParmrkTest,
    ::testing::Values(
        MarkCase{"PlainBytes",
                 {{0xF0, 0xE0, 0x00, 0x01}},
                 {Plain(0xF0), Plain(0xE0), Plain(0x00), Plain(0x01)}},
        MarkCase{"DoubledFfIsOneLiteralFf",
                 {{0x01, 0xFF, 0xFF, 0x02}},
                 {Plain(0x01), Plain(0xFF), Plain(0x02)}},
        MarkCase{"FramingError", {{0xFF, 0x00, 0xE0}}, {Framing(0xE0)}},
        MarkCase{"FramingErrorOnFf", {{0xFF, 0x00, 0xFF}}, {Framing(0xFF)}},
        MarkCase{"Break", {{0xFF, 0x00, 0x00}}, {Break()}},
        MarkCase{"BreakThenPresenceByte", {{0xFF, 0x00, 0x00, 0xF8}}, {Break(), Plain(0xF8)}},
        MarkCase{"MarkSplitAfterFf", {{0xE0, 0xFF}, {0x00, 0xC0}}, {Plain(0xE0), Framing(0xC0)}},
        MarkCase{"MarkSplitAfterZero", {{0xFF, 0x00}, {0x00}}, {Break()}},
        MarkCase{"LiteralFfSplit", {{0xFF}, {0xFF}}, {Plain(0xFF)}},
        MarkCase{
            "UnmarkedFfBeforeMarkingStandsForItself", {{0xFF, 0x41}}, {Plain(0xFF), Plain(0x41)}},
        MarkCase{"LiteralFfThenFramingError",
                 {{0xFF, 0xFF, 0xFF, 0x00, 0x55}},
                 {Plain(0xFF), Framing(0x55)}}),
    [](const ::testing::TestParamInfo<MarkCase>& markCase) { return markCase.param.name; });

TEST(ParmrkDecoderTest, KnowsWhenAMarkIsStillOpen) {
  ParmrkDecoder decoder;
  std::vector<ReceivedByte> decoded;
  decoder.Decode(Bytes{0xFF}, decoded);
  EXPECT_TRUE(decoder.InsideMark());
  decoder.Decode(Bytes{0x00}, decoded);
  EXPECT_TRUE(decoder.InsideMark());
  // Neither 0xFF nor the 0x00 after it may be given out early, since the third byte decides what
  // they meant.
  EXPECT_TRUE(decoded.empty());
  decoder.Decode(Bytes{0x42}, decoded);
  EXPECT_FALSE(decoder.InsideMark());
}

// The rest of a mark went with the input discarded: what comes next is plain.
TEST(ParmrkDecoderTest, ResetForgetsAMarkBegun) {
  ParmrkDecoder decoder;
  std::vector<ReceivedByte> decoded;
  decoder.Decode(Bytes{0xFF, 0x00}, decoded);
  // Without this, 0x42 would complete the mark and come out with the error flag.
  decoder.Reset();
  EXPECT_FALSE(decoder.InsideMark());
  decoder.Decode(Bytes{0x42}, decoded);
  EXPECT_EQ(decoded, std::vector<ReceivedByte>{Plain(0x42)});
}

}  // namespace
