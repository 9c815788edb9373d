#include "platforms/stream/termios/parmrk_decoder.h"

namespace termios_platform {

namespace {

constexpr std::uint8_t kMark = 0xFF;
constexpr std::uint8_t kMarkedError = 0x00;

}  // namespace

void ParmrkDecoder::Decode(std::span<const std::uint8_t> input, std::vector<ReceivedByte>& output) {
  for (const std::uint8_t byte : input) {
    DecodeOne(byte, output);
  }
}

void ParmrkDecoder::DecodeOne(std::uint8_t byte, std::vector<ReceivedByte>& output) {
  switch (state_) {
    case State::Plain:
      if (byte == kMark) {
        state_ = State::AfterMark;
      } else {
        output.push_back({byte, false});
      }
      return;
    case State::AfterMark:
      if (byte == kMarkedError) {
        state_ = State::AfterMarkZero;
        return;
      }
      output.push_back({kMark, false});
      state_ = State::Plain;
      // The terminal doubles every literal 0xFF; anything else after a single
      // one was never marked (it came in before marking was set) and stands
      // for itself.
      if (byte != kMark) {
        DecodeOne(byte, output);
      }
      return;
    case State::AfterMarkZero:
      state_ = State::Plain;
      output.push_back({byte, true});
      return;
  }
}

}  // namespace termios_platform
