#include "sim/active_adapter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "sim/frame.h"

namespace sim {

namespace {

// Command-mode bytes: bit 0 set for a command, bit 7 set for a function
// (1 F F x S S p 1), clear for a configuration byte (0 P P P V V V 1).
constexpr std::uint8_t kCommandBit = 0x01;
constexpr std::uint8_t kFunctionBit = 0x80;
constexpr std::uint8_t kXBit = 0x10;
constexpr std::uint8_t kPBit = 0x02;
constexpr int kFunctionShift = 5;
constexpr int kSpeedShift = 2;
constexpr std::uint8_t kTwoBits = 0x03;
constexpr std::uint8_t kThreeBits = 0x07;

enum Function : std::uint8_t {
  kSingleBit = 0b00,
  kAccelerator = 0b01,
  kReset = 0b10,
  kPulse = 0b11
};
enum Speed : std::uint8_t { kRegular = 0b00, kFlexible = 0b01 };  // 10 and 11: overdrive
enum Parameter : std::uint8_t {
  kProgrammingPulse = 0b010,
  kStrongPullUp = 0b011,
  kWriteOneLowTime = 0b100,
  kSampleOffset = 0b101,
  kLoadThreshold = 0b110,
  kBitRate = 0b111,
};

constexpr std::uint8_t kDataModeCommand = 0xE1;
constexpr std::uint8_t kEscape = 0xE3;
// bits 7-6 set, bits 4-2 the revision 011, bits 1-0 what the reset found
constexpr std::uint8_t kResetReply = 0xCC;
constexpr std::uint8_t kDefaultThreeBitValue = 0b100;
constexpr int kSearchSlotsPerBit = 3;
constexpr int kSearchSlots = 4 * kSearchSlotsPerBit;

constexpr std::array<std::uint32_t, 4> kBitRates{9600, 19200, 57600, 115200};
// The strong pull-up's 110 is not to be used; the chip takes it as the longest timed one.
constexpr std::array<Nanoseconds, 8> kStrongPullUps{
    16'400 * kMicrosecond, 65'500 * kMicrosecond, 131 * kMillisecond,  262 * kMillisecond,
    524 * kMillisecond,    1048 * kMillisecond,   1048 * kMillisecond, kNever};
constexpr std::array<Nanoseconds, 8> kProgrammingPulses{
    32 * kMicrosecond,  64 * kMicrosecond,   128 * kMicrosecond,  256 * kMicrosecond,
    512 * kMicrosecond, 1024 * kMicrosecond, 2048 * kMicrosecond, kNever};

// The chip's timing at regular speed. A write-1 or read slot is its low
// time, the sample offset and the rest (60 us); a write-0 slot its low time
// and the sample offset again, as the write-0 recovery (60 us). At flexible
// speed the parameters lengthen the low time and the offset.
constexpr Nanoseconds kChipResetLow = 512 * kMicrosecond;
constexpr Nanoseconds kChipResetWatch = 584 * kMicrosecond;
constexpr Nanoseconds kChipWriteOneLow = 8 * kMicrosecond;
constexpr Nanoseconds kChipSampleOffset = 3 * kMicrosecond;
constexpr Nanoseconds kChipSlotRest = 49 * kMicrosecond;
constexpr Nanoseconds kChipWriteZeroLow = 57 * kMicrosecond;

// Overdrive, which the memory devices do not take part in: the chip's
// pulses only, about an eighth of the regular ones.
constexpr ResetTiming kOverdriveReset{64 * kMicrosecond, 74 * kMicrosecond, 2 * kMicrosecond};
constexpr SlotTiming kOverdriveSlots{1 * kMicrosecond, 10 * kMicrosecond, 8 * kMicrosecond,
                                     10 * kMicrosecond, 2 * kMicrosecond};
// A line still low this long after the reset pulse is held by a device.
constexpr Nanoseconds kPromptRise = 15 * kMicrosecond;
constexpr ResetTiming kRegularReset{kChipResetLow, kChipResetWatch, kPromptRise};

// The rate a bit time is off from before its frames fail: a UART samples
// each bit at its centre, so a few per cent still land.
constexpr Nanoseconds kRateTolerance = 50;  // one part in this

bool Bit(std::uint8_t byte, int bit) {
  return ((byte >> bit) & 1) != 0;
}

std::uint8_t Field(std::uint8_t byte, int shift, std::uint8_t mask) {
  return static_cast<std::uint8_t>((byte >> shift) & mask);
}

// 1 1 1 1 S S p 1
bool EndsPulse(std::uint8_t byte) {
  return (byte & kCommandBit) != 0 && (byte & kFunctionBit) != 0 && (byte & kXBit) != 0 &&
         Field(byte, kFunctionShift, kTwoBits) == kPulse;
}

bool Overdrive(std::uint8_t speed) {
  return speed != kRegular && speed != kFlexible;
}

}  // namespace

void ActiveAdapter::MasterReset() {
  pins_.Abort();
  parameters_.fill(0);
  parameters_[kProgrammingPulse] = kDefaultThreeBitValue;
  parameters_[kStrongPullUp] = kDefaultThreeBitValue;
  parameters_[kLoadThreshold] = kDefaultThreeBitValue;
  awaitingTiming_ = true;
  dataMode_ = false;
  escaped_ = false;
  accelerator_ = false;
  speed_ = kRegular;
  held_.reset();
  work_ = Work::kNone;
}

Nanoseconds ActiveAdapter::BitTime() const {
  const std::uint32_t rate = kBitRates[parameters_[kBitRate] & kTwoBits];
  return (kSecond + rate / 2) / rate;
}

bool ActiveAdapter::AtOwnRate(Nanoseconds bitTime) const {
  const Nanoseconds own = BitTime();
  return std::abs(bitTime - own) * kRateTolerance <= own;
}

void ActiveAdapter::Receive(std::uint8_t byte, Nanoseconds bitTime, Nanoseconds now) {
  if (!AtOwnRate(bitTime)) {
    MasterReset();  // taken as a framing error: the frame does not fit the chip's rate
    return;
  }
  if (Pulsing() && EndsPulse(byte)) {
    pins_.Abort();  // at once, also with a byte held
    OnStepDone(0, now);
    return;
  }
  if (work_ != Work::kNone) {
    if (!held_) {
      held_ = byte;
    }
    return;  // a second byte while one is held is lost
  }
  Begin(byte, now);
}

std::vector<ChipReply> ActiveAdapter::TakeReplies() {
  return std::exchange(replies_, {});
}

void ActiveAdapter::Begin(std::uint8_t byte, Nanoseconds now) {
  if (awaitingTiming_) {
    awaitingTiming_ = false;  // it only calibrates the chip
    return;
  }
  if (dataMode_) {
    InDataMode(byte, now);
    return;
  }
  Command(byte, now);
}

void ActiveAdapter::InDataMode(std::uint8_t byte, Nanoseconds now) {
  if (escaped_) {
    escaped_ = false;
    if (byte != kEscape) {
      dataMode_ = false;
      Command(byte, now);
      return;
    }
  } else if (byte == kEscape) {
    escaped_ = true;
    return;
  }
  StartByte(byte, now);
}

void ActiveAdapter::Command(std::uint8_t byte, Nanoseconds now) {
  if ((byte & kCommandBit) == 0) {
    return;  // no command, and no reply
  }
  if ((byte & kFunctionBit) == 0) {
    Configure(byte, now);
    return;
  }
  const std::uint8_t speed = Field(byte, kSpeedShift, kTwoBits);
  byte_ = byte;
  switch (Field(byte, kFunctionShift, kTwoBits)) {
    case kReset:
      speed_ = speed;
      work_ = Work::kReset;
      pins_.Reset(Overdrive(speed) ? kOverdriveReset : kRegularReset, now);
      return;
    case kSingleBit:
      speed_ = speed;
      work_ = Work::kBit;
      pins_.Slot((byte & kXBit) != 0, Slots(), now);
      return;
    case kAccelerator:
      speed_ = speed;
      accelerator_ = (byte & kXBit) != 0;
      return;
    default:
      PulseFunction(byte, now);
      return;
  }
}

// Parameter 000 is no parameter: its value field names the one to read.
void ActiveAdapter::Configure(std::uint8_t byte, Nanoseconds now) {
  const std::uint8_t parameter = Field(byte, 4, kThreeBits);
  const std::uint8_t value = Field(byte, 1, kThreeBits);
  if (parameter == 0) {
    Reply(static_cast<std::uint8_t>(parameters_[value] << 1), now);
    return;
  }
  parameters_[parameter] = value;
  Reply(static_cast<std::uint8_t>(byte & ~kCommandBit), now);  // a new rate already carries it
}

void ActiveAdapter::PulseFunction(std::uint8_t byte, Nanoseconds now) {
  if ((byte & kXBit) != 0) {
    return;  // an end of pulse with no pulse under way
  }
  if (byte == kDataModeCommand) {
    dataMode_ = true;
    return;
  }
  work_ = Work::kPulse;
  pins_.Pulse((byte & kPBit) != 0 ? ProgrammingPulse() : StrongPullUp(), now);
}

void ActiveAdapter::StartByte(std::uint8_t byte, Nanoseconds now) {
  work_ = accelerator_ ? Work::kSearchByte : Work::kDataByte;
  byte_ = byte;
  slot_ = 0;
  reply_ = 0;
  NextSlot(now);
}

// A search byte is four ROM bits of three slots each: the bit and its
// complement read, then the direction written.
void ActiveAdapter::NextSlot(Nanoseconds now) {
  bool writeOne = Bit(byte_, slot_);
  if (work_ == Work::kSearchByte) {
    writeOne = slot_ % kSearchSlotsPerBit != 2 || direction_;
  }
  pins_.Slot(writeOne, Slots(), now);
}

void ActiveAdapter::OnStepDone(std::uint8_t found, Nanoseconds now) {
  switch (work_) {
    case Work::kReset:
      Reply(static_cast<std::uint8_t>(kResetReply | found), now);
      break;
    case Work::kBit:
      Reply(static_cast<std::uint8_t>((byte_ & ~kTwoBits) | (found != 0 ? kTwoBits : 0)), now);
      if ((byte_ & kPBit) != 0) {
        work_ = Work::kPullUp;
        pins_.Pulse(StrongPullUp(), now);
        return;
      }
      break;
    case Work::kPulse:
      Reply(static_cast<std::uint8_t>(byte_ & ~kTwoBits), now);
      break;
    case Work::kDataByte:
    case Work::kSearchByte:
      OnSlotDone(found != 0, now);
      return;
    case Work::kPullUp:
    case Work::kNone:
      break;
  }
  Finish(now);
}

void ActiveAdapter::OnSlotDone(bool bit, Nanoseconds now) {
  if (work_ == Work::kSearchByte) {
    TakeSearchBit(bit);
  } else if (bit) {
    reply_ = static_cast<std::uint8_t>(reply_ | (1u << slot_));
  }
  ++slot_;
  if (slot_ < (work_ == Work::kSearchByte ? kSearchSlots : kDataBits)) {
    NextSlot(now);
    return;
  }
  Reply(reply_, now);
  Finish(now);
}

// Where the bit and its complement differ, every device left agrees: that
// way, d = 0. Both 0: the devices disagree, and the host's choice r goes.
// Both 1: nobody answered; 1 goes. The reply has d in the even bit of each
// pair, the direction taken in the odd one.
void ActiveAdapter::TakeSearchBit(bool bit) {
  const int pair = 2 * (slot_ / kSearchSlotsPerBit);
  switch (slot_ % kSearchSlotsPerBit) {
    case 0:
      idBit_ = bit;
      return;
    case 1: {
      const bool agreed = idBit_ != bit;
      direction_ = agreed ? idBit_ : (!idBit_ ? Bit(byte_, pair + 1) : true);
      reply_ = static_cast<std::uint8_t>(reply_ | (agreed ? 0 : 1u << pair) |
                                         (direction_ ? 1u << (pair + 1) : 0));
      return;
    }
    default:
      return;
  }
}

void ActiveAdapter::Finish(Nanoseconds now) {
  work_ = Work::kNone;
  while (work_ == Work::kNone && held_) {
    const std::uint8_t next = *held_;
    held_.reset();
    Begin(next, now);
  }
}

// Replies leave one after another, each once its work is done.
void ActiveAdapter::Reply(std::uint8_t data, Nanoseconds now) {
  txFree_ = std::max(now, txFree_) + kFrameBits * BitTime();
  replies_.push_back(ChipReply{data, txFree_});
}

// Regular speed is flexible speed with the parameters at their defaults.
SlotTiming ActiveAdapter::Slots() const {
  if (Overdrive(speed_)) {
    return kOverdriveSlots;
  }
  const bool flexible = speed_ == kFlexible;
  const Nanoseconds oneLow =
      kChipWriteOneLow + (flexible ? parameters_[kWriteOneLowTime] * kMicrosecond : 0);
  const Nanoseconds offset =
      kChipSampleOffset + (flexible ? parameters_[kSampleOffset] * kMicrosecond : 0);
  return SlotTiming{oneLow, oneLow + offset + kChipSlotRest, kChipWriteZeroLow,
                    kChipWriteZeroLow + offset, oneLow + offset};
}

Nanoseconds ActiveAdapter::StrongPullUp() const {
  return kStrongPullUps[parameters_[kStrongPullUp]];
}

Nanoseconds ActiveAdapter::ProgrammingPulse() const {
  return kProgrammingPulses[parameters_[kProgrammingPulse]];
}

}  // namespace sim
