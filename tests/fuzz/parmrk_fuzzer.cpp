// Any bytes as the input of a terminal in PARMRK mode, delivered in reads of
// any sizes. However the input is cut into reads, the decoder gives the same
// bytes; it never gives more bytes than it was fed; and what it gives, marked
// again as the terminal marks, decodes to itself.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "platforms/stream/termios/parmrk_decoder.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using termios_platform::ParmrkDecoder;
using Bytes = std::vector<std::uint8_t>;

std::vector<ReceivedByte> DecodeWhole(const Bytes& input) {
  ParmrkDecoder decoder;
  std::vector<ReceivedByte> output;
  decoder.Decode(input, output);
  return output;
}

// As the terminal marks what its receiver saw.
Bytes Mark(const std::vector<ReceivedByte>& received) {
  Bytes marked;
  for (const ReceivedByte& byte : received) {
    if (byte.framingErrorOrBreak) {
      marked.insert(marked.end(), {0xFF, 0x00, byte.value});
    } else if (byte.value == 0xFF) {
      marked.insert(marked.end(), {0xFF, 0xFF});
    } else {
      marked.push_back(byte.value);
    }
  }
  return marked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const Bytes input =
      provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange<std::size_t>(0, size));
  const std::vector<ReceivedByte> whole = DecodeWhole(input);
  Require(whole.size() <= input.size(), "no more bytes come out than went in");

  ParmrkDecoder decoder;
  std::vector<ReceivedByte> pieces;
  std::size_t done = 0;
  while (done < input.size()) {
    const std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, input.size() - done);
    decoder.Decode(std::span(input).subspan(done, length), pieces);
    done += length;
    if (provider.remaining_bytes() == 0 && done < input.size()) {
      decoder.Decode(std::span(input).subspan(done), pieces);
      done = input.size();
    }
  }
  Require(pieces == whole, "the cut into reads changes nothing");

  Require(DecodeWhole(Mark(whole)) == whole, "marking what was decoded gives it back");
  return 0;
}
