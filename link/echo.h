// What every bus master makes of the bus's answers: the reset byte and the
// classification of its echo, the slot bytes of a byte and the byte rebuilt
// from their echoes, and how long each may take to come back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/link.h"
#include "link/received_byte.h"

// At the reset rate, 0xF0 holds the bus low for the reset pulse (start bit and
// four 0 bits) and then releases it for the presence window (four 1 bits and
// the stop bit).
inline constexpr std::uint8_t kResetByte = 0xF0;

// What a transfer gives when an echo does not come in time.
inline constexpr std::uint8_t kNoEcho = 0xFF;

// Ticks after the start reading at which a wait for an echo gives up: the
// reset's echo and the presence byte after an alarm together; the eight slot
// echoes of one byte together.
inline constexpr std::uint32_t kResetEchoTicks = 2;
inline constexpr std::uint32_t kTransferEchoTicks = 3;

inline constexpr std::size_t kSlotsPerByte = 8;
using SlotBytes = std::array<std::uint8_t, kSlotsPerByte>;

// The slot byte of one slot: 0xFF, which holds the bus low for the start bit
// only, for a 1 bit and for reading; 0x00 for a 0 bit.
inline std::uint8_t SlotByteFor(bool bit) {
  return bit ? 0xFF : 0x00;
}

// The slot bytes that send value, least significant bit first.
SlotBytes SlotBytesFor(std::uint8_t value);

// The slot bytes of single slots, each 1 (write 1 and read) or 0 (write 0).
std::vector<std::uint8_t> SlotBytesForSlots(std::span<const std::uint8_t> slots);

// The bit a slot showed: bit 0 of its echo, which a device sending 0 holds
// low.
inline std::uint8_t SlotBitFromEcho(std::uint8_t echo) {
  return echo & 1U;
}

// The byte the bus showed in eight slots, from bit 0 of each slot's echo (a
// device sending 0 holds the bus low into that bit): the first slot's bit ends
// in bit 0 of the result.
std::uint8_t ByteFromSlotEchoes(std::span<const std::uint8_t, kSlotsPerByte> echoes);

// Whether the echo of the reset byte shows a device's alarm: a framing error
// or break on an echo other than 0xF0 means that the bus was still low when
// the stop bit was due, and the presence pulse after the alarm comes as a
// second byte. 0xF0 unchanged means that nothing pulled the bus in the
// presence window, whatever the framing error or break says.
inline bool ShowsAlarm(ReceivedByte echo) {
  return echo.value != kResetByte && echo.framingErrorOrBreak;
}

// What came back for a reset: the echo of the reset byte when it came in
// time, and after an alarm whether the presence byte came in time too.
// A chip that makes the reset itself reports what the bus did (reported).
struct ResetAnswer {
  std::optional<ReceivedByte> echo;
  bool presenceByte = false;
  std::optional<ResetResult> reported{};
};

// The reset's result from what came back.
ResetResult ClassifyResetAnswer(const ResetAnswer& answer);
