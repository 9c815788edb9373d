// Devices on a scripted master's bus as Search ROM sees them, slot by slot:
// after a reset every device takes part; a pass's command is eight written
// slots; then for each ROM bit every device still in the pass sends its bit
// and its complement (wired-AND: one device's 0 wins) and leaves when the
// direction written differs from its bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/rom_search.h"
#include "tests/link/scripted_master.h"

class SearchBus {
 public:
  struct Device {
    // Not explicit, so that a table of devices reads as a table of codes.
    // cppcheck-suppress noExplicitConstructor
    Device(const RomCode& rom, std::optional<std::size_t> vanishes = std::nullopt)
        : code(rom), vanishesAfterSlot(vanishes) {}
    RomCode code;
    // Leaves the bus for good once the bus has carried this many slots.
    std::optional<std::size_t> vanishesAfterSlot;
  };

  explicit SearchBus(std::vector<Device> devices) : devices_(std::move(devices)) {}

  // Plays the bus on master's resets and slots.
  void Serve(ScriptedMaster& master) {
    master.answerReset = [this] { return Reset(); };
    master.answerSlots = [this](std::span<std::uint8_t> slots) {
      for (std::uint8_t& slot : slots) {
        slot = Slot(slot != 0) ? 1 : 0;
      }
      return slots.size();
    };
  }

 private:
  static constexpr std::size_t kCommandSlots = 8;
  static constexpr std::size_t kSlotsPerBit = 3;

  bool OnBus(std::size_t device) const {
    const auto& vanishes = devices_[device].vanishesAfterSlot;
    return !vanishes || slotsCarried_ < *vanishes;
  }

  ResetAnswer Reset() {
    inPass_.assign(devices_.size(), true);
    slotInPass_ = 0;
    bool presence = false;
    for (std::size_t device = 0; device < devices_.size(); ++device) {
      presence = presence || OnBus(device);
    }
    return ResetAnswer{ReceivedByte{static_cast<std::uint8_t>(presence ? 0xE0 : 0xF0), false}};
  }

  // The bit the line shows in one slot in which the master writes written.
  bool Slot(bool written) {
    bool line = written;
    if (slotInPass_ >= kCommandSlots) {
      const std::size_t step = slotInPass_ - kCommandSlots;
      const std::size_t bit = step / kSlotsPerBit;
      const std::size_t phase = step % kSlotsPerBit;
      for (std::size_t device = 0; device < devices_.size() && bit < kRomBits; ++device) {
        if (!inPass_[device] || !OnBus(device)) {
          continue;
        }
        const bool own = RomBit(devices_[device].code, bit);
        if (phase < 2) {
          line = line && (phase == 0 ? own : !own);
        } else if (written != own) {
          inPass_[device] = false;
        }
      }
    }
    ++slotInPass_;
    ++slotsCarried_;
    return line;
  }

  std::vector<Device> devices_;
  std::vector<bool> inPass_;
  std::size_t slotInPass_ = 0;
  std::size_t slotsCarried_ = 0;
};
