#include "link/active_master.h"

#include <algorithm>
#include <vector>

#include "link/echo.h"

namespace {

using Duration = SerialClock::duration;
using std::chrono::microseconds;

// Command mode: a reset at flexible speed (the speed of the slots that
// follow it), and the switch to data mode; in data mode, the switch back,
// which a data byte of that value escapes by going twice.
constexpr std::uint8_t kFlexibleReset = 0xC5;
constexpr std::uint8_t kDataMode = 0xE1;
constexpr std::uint8_t kCommandMode = 0xE3;
// After a break the first byte only calibrates the chip's timing: a regular
// reset command that gets no reply.
constexpr std::uint8_t kTimingByte = 0xC1;

// The parameters for long lines, each answered with its byte less bit 0:
// slew rate 1.37 V/us, write-1 low time 10 us, sample offset 8 us; then the
// write-1 low time read back, 0x04, which has a bit that 0x09 lacks.
constexpr std::array<std::uint8_t, 4> kSetUp = {0x17, 0x45, 0x5B, 0x09};
constexpr std::array<std::uint8_t, 4> kSetUpReplies = {0x16, 0x44, 0x5A, 0x04};

// A reset reply's bits 7-6 are 11; bits 1-0 say what the bus did.
constexpr std::uint8_t kResetReplyMark = 0xC0;
constexpr std::uint8_t kBusBits = 0x03;

// Bus work, at flexible speed with the long-line values: a reset with its
// presence detect, and a byte's eight slots at the longest.
constexpr Duration kResetBusTime = microseconds(1'100);
constexpr Duration kSlotBusTime = microseconds(74);

// A single time slot at flexible speed, writing 0, or writing 1 and reading;
// its reply carries the bit the bus showed in bits 1-0.
constexpr std::uint8_t kSlotZero = 0x85;
constexpr std::uint8_t kSlotOne = 0x95;
constexpr std::uint8_t kSlotBits = 0x03;

// The search accelerator on and off, at flexible speed; each byte it takes
// in data mode is four ROM bits of 3 slots each.
constexpr std::uint8_t kAcceleratorOn = 0xB5;
constexpr std::uint8_t kAcceleratorOff = 0xA5;
constexpr std::size_t kBitsPerSearchByte = 4;
constexpr std::size_t kSearchBytes = kRomBits / kBitsPerSearchByte;
constexpr std::size_t kSlotsPerSearchByte = 12;

constexpr const char* kNoChip = "no active adapter answers";

bool IsResetReply(std::uint8_t reply) {
  return (reply & kResetReplyMark) == kResetReplyMark;
}

// The reset's result from the chip's reply: bits 1-0 11 no presence, 01 a
// presence pulse, 10 an alarm and then presence, 00 a short circuit. A reply
// that is no reset reply cannot be trusted to say anything.
ResetResult ResetResultOf(std::uint8_t reply) {
  if (!IsResetReply(reply)) {
    return ShortCircuit;
  }
  constexpr std::array<ResetResult, 4> kByBusBits = {ShortCircuit, Presence, AlarmThenPresence,
                                                     NoPresence};
  return kByBusBits.at(reply & kBusBits);
}

// A single-bit command's reply: the command's bits 7-2, and the bit the bus
// showed in both bits 1-0.
bool IsSlotReply(std::uint8_t reply, std::uint8_t sent) {
  const std::uint8_t bits = reply & kSlotBits;
  return (reply & ~kSlotBits) == (sent & ~kSlotBits) && (bits == 0 || bits == kSlotBits);
}

// A data byte's reply can only have lost bits of it: the bus only pulls low.
bool IsReplyTo(std::uint8_t reply, std::uint8_t sent) {
  return (reply & ~sent) == 0;
}

}  // namespace

// One write to the chip as it is put together: what it sends, which of its
// bytes get a reply, its limit in ticks and its bus time. It always ends in
// command mode, so that the next begins in a known state.
class ActiveMaster::Write {
 public:
  void Reset(std::uint32_t limitTicks) {
    Command(kFlexibleReset, true);
    limitTicks_ += limitTicks;
    busTime_ += kResetBusTime;
  }

  void Data(std::span<const std::uint8_t> bytes, std::uint32_t limitTicks,
            std::int64_t slotsPerByte = kSlotsPerByte) {
    sent_.push_back(kDataMode);
    for (const std::uint8_t byte : bytes) {
      sent_.push_back(byte);
      if (byte == kCommandMode) {
        sent_.push_back(byte);
      }
    }
    replyCount_ += bytes.size();
    sent_.push_back(kCommandMode);
    limitTicks_ += limitTicks;
    busTime_ += static_cast<std::int64_t>(bytes.size()) * slotsPerByte * kSlotBusTime;
  }

  // A command byte, with a reply or without, and the slots it makes.
  void Command(std::uint8_t byte, bool withReply, std::int64_t slots = 0) {
    sent_.push_back(byte);
    replyCount_ += withReply ? 1 : 0;
    busTime_ += slots * kSlotBusTime;
  }

  void Limit(std::uint32_t ticks) { limitTicks_ += ticks; }

  std::span<const std::uint8_t> Sent() const { return sent_; }
  std::size_t Replies() const { return replyCount_; }
  std::uint32_t LimitTicks() const { return limitTicks_; }
  // Each byte's frame at the chip's rate, its bus work, and the last
  // reply's frame back.
  Duration WireTime() const {
    return line::FrameTime(sent_.size() + 1, line::kActiveAdapterRate) + busTime_;
  }

  // Set as it runs: the replies, and until when they are waited for and
  // owed.
  std::vector<ReceivedByte> replies;
  bool sent = false;
  SerialTime deadline{};
  SerialTime writeOff{};

 private:
  std::vector<std::uint8_t> sent_;
  std::size_t replyCount_ = 0;
  std::uint32_t limitTicks_ = 0;
  Duration busTime_{};
};

std::size_t ActiveMaster::Run(std::uint8_t number, Write& write) {
  write.replies.assign(write.Replies(), ReceivedByte{kNoEcho, false});
  const SerialTime start = ports_.Now();
  if (!ports_.Settle(number, start, write.LimitTicks(), write.WireTime(), write.deadline)) {
    return 0;
  }
  write.writeOff = ports_.Send(number, write.Sent(), write.LimitTicks(), write.WireTime());
  write.sent = true;
  return ports_.Receive(number, write.replies, write.deadline, write.writeOff);
}

std::uint16_t ActiveMaster::Open(std::uint8_t number) {
  const std::uint16_t base = ports_.Open(number, line::kActiveAdapterRate);
  if (base != 0) {
    const bool chip = Select(number);
    noChip_.at(number - 1U) = !chip;
    if (!chip) {
      ports_.Serial().ReportTrouble(number, kNoChip);
    }
  }
  return base;
}

// Where no break reaches the chip (a pseudo-terminal carries none, and a
// chip that owmem set up before is awake), the timing byte is a reset, with
// a reply of its own ahead of the others.
bool ActiveMaster::Select(std::uint8_t number) {
  ports_.Serial().SendBreak(number);
  Write write;
  write.Command(kTimingByte, false);
  for (const std::uint8_t byte : kSetUp) {
    write.Command(byte, true);
  }
  write.Limit(kResetEchoTicks);
  std::vector<ReceivedByte>& replies = write.replies;
  replies.resize(Run(number, write));
  const bool woken = !replies.empty() && IsResetReply(replies.front().value);
  if (woken) {
    std::array<ReceivedByte, 1> last{};
    if (ports_.Receive(number, last, write.deadline, write.writeOff) == 1) {
      replies.push_back(last[0]);
    }
  }
  const std::span<const ReceivedByte> setUp = std::span(replies).subspan(woken ? 1 : 0);
  const bool chip = std::ranges::equal(setUp, kSetUpReplies, {}, &ReceivedByte::value);
  // Whatever answered may answer every byte sent, the timing byte too: what
  // has not come is owed, so that no later write takes it for its own.
  if (!chip && write.sent && replies.size() < write.Sent().size()) {
    ports_.Owe(number, write.Sent().size() - replies.size(), write.writeOff);
  }
  return chip;
}

std::uint16_t ActiveMaster::Base(std::uint8_t number) const {
  return ports_.Base(number);
}

void ActiveMaster::Carry(std::uint8_t number, std::span<Transaction> transactions, bool withReset,
                         std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) {
  Write write;
  for (const Transaction& transaction : transactions) {
    if (withReset) {
      write.Reset(resetLimitTicks);
    }
    if (!transaction.bytes.empty()) {
      write.Data(transaction.bytes, blockLimitTicks);
    }
  }
  const std::size_t came = noChip_.at(number - 1U) ? 0 : Run(number, write);
  std::size_t next = 0;
  for (Transaction& transaction : transactions) {
    const std::size_t replies = (withReset ? 1 : 0) + transaction.bytes.size();
    const bool there = next + replies <= came;
    TakeReplies(
        there ? std::span(write.replies).subspan(next, replies) : std::span<const ReceivedByte>{},
        withReset, transaction);
    next += replies;
  }
}

void ActiveMaster::TakeReplies(std::span<const ReceivedByte> replies, bool withReset,
                               Transaction& transaction) {
  transaction.reset = {};
  transaction.answered = 0;
  const std::span<const ReceivedByte> data = replies.subspan(replies.empty() || !withReset ? 0 : 1);
  const bool fits = !replies.empty() &&
                    std::ranges::equal(data, transaction.bytes, IsReplyTo, &ReceivedByte::value);
  if (withReset && fits) {
    transaction.reset.reported = ResetResultOf(replies.front().value);
  }
  // A bus shorted to ground carries no device's answer: what came back is no
  // reading, as on the passive adapter, whose receiver sees one long break.
  if (!fits || transaction.reset.reported == ShortCircuit) {
    std::ranges::fill(transaction.bytes, kNoEcho);
    return;
  }
  std::ranges::transform(data, transaction.bytes.begin(), &ReceivedByte::value);
  transaction.answered = transaction.bytes.size();
}

ResetAnswer ActiveMaster::Reset(UsableComPort port, std::uint32_t limitTicks) {
  Transaction transaction;
  Carry(port.number, std::span(&transaction, 1), true, limitTicks, 0);
  return transaction.reset;
}

std::size_t ActiveMaster::Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                                   std::uint32_t byteLimitTicks) {
  Transaction transaction{bytes};
  Carry(port.number, std::span(&transaction, 1), false, 0, byteLimitTicks);
  return transaction.answered;
}

void ActiveMaster::Transact(UsableComPort port, std::span<Transaction> transactions,
                            std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks) {
  Carry(port.number, transactions, true, resetLimitTicks, blockLimitTicks);
}

// Each slot is a single-bit command, all of them in one write.
std::size_t ActiveMaster::ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                                        std::uint32_t limitTicks) {
  Write write;
  for (const std::uint8_t slot : slots) {
    write.Command(slot != 0 ? kSlotOne : kSlotZero, true, 1);
  }
  write.Limit(limitTicks);
  const std::size_t came = noChip_.at(port.number - 1U) ? 0 : Run(port.number, write);
  const bool fits = came == slots.size() && std::ranges::equal(write.replies, write.Sent(),
                                                               IsSlotReply, &ReceivedByte::value);
  if (!fits) {
    // As the bus left alone reads.
    std::ranges::fill(slots, 1);
    return 0;
  }
  std::ranges::transform(write.replies, slots.begin(), [](ReceivedByte reply) {
    return static_cast<std::uint8_t>(reply.value & 1U);
  });
  return slots.size();
}

// The reset, Search ROM in data mode, then the accelerator on for the 16
// bytes that carry the choices, and off again: nothing in it waits for a
// reply, so it all goes in one write.
SearchPass ActiveMaster::Search(UsableComPort port, const RomCode& choices) {
  std::array<std::uint8_t, 1> command = {command::kSearchRom};
  std::array<std::uint8_t, kSearchBytes> directions{};
  for (std::size_t bit = 0; bit < kRomBits; ++bit) {
    if (RomBit(choices, bit)) {
      directions.at(bit / kBitsPerSearchByte) |=
          static_cast<std::uint8_t>(2U << (2 * (bit % kBitsPerSearchByte)));
    }
  }
  Write write;
  write.Reset(kResetEchoTicks);
  write.Data(command, kTransferEchoTicks);
  write.Command(kAcceleratorOn, false);
  write.Data(directions, kTransferEchoTicks, kSlotsPerSearchByte);
  write.Command(kAcceleratorOff, false);
  const std::size_t came = noChip_.at(port.number - 1U) ? 0 : Run(port.number, write);
  SearchPass pass;
  pass.reset = ShortCircuit;
  pass.bytes = command.size() + directions.size();
  if (came < write.Replies() || !IsReplyTo(write.replies[1].value, command[0])) {
    return pass;
  }
  pass.reset = ResetResultOf(write.replies[0].value);
  pass.resetAnswer.reported = pass.reset;
  // As for a transaction: a shorted bus carries no device's answer.
  pass.answered = pass.reset == ShortCircuit ? 0 : pass.bytes;
  if (!ShowsPresence(pass.reset)) {
    return pass;
  }
  for (std::size_t bit = 0; bit < kRomBits; ++bit) {
    const std::uint8_t reply = write.replies.at(2 + bit / kBitsPerSearchByte).value;
    const unsigned shift = 2 * (bit % kBitsPerSearchByte);
    SetRomBit(pass.code, bit, ((reply >> (shift + 1)) & 1U) != 0);
    SetRomBit(pass.forks, bit, ((reply >> shift) & 1U) != 0);
  }
  return pass;
}
