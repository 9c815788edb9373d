// The input of a terminal set to PARMRK with INPCK, decoded back into what the
// receiver saw: each byte with the framing error or break that came with it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/received_byte.h"

namespace termios_platform {

// Undoes the marking: "\377 \0 x" is x with a framing error, "\377 \0 \0" a
// break (0x00 with the mark), "\377 \377" a literal 0xFF. A mark split across
// two reads is completed by the next call.
class ParmrkDecoder {
 public:
  void Decode(std::span<const std::uint8_t> input, std::vector<ReceivedByte>& output);

  // True while a mark has begun and its remaining bytes are still to come.
  bool InsideMark() const { return state_ != State::Plain; }

  // Forgets a mark begun: the rest of it was discarded with the input.
  void Reset() { state_ = State::Plain; }

 private:
  enum class State : std::uint8_t { Plain, AfterMark, AfterMarkZero };

  void DecodeOne(std::uint8_t byte, std::vector<ReceivedByte>& output);

  State state_ = State::Plain;
};

}  // namespace termios_platform
