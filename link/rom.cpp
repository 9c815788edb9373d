#include <algorithm>
#include <array>
#include <vector>

#include "link/link.h"
#include "link/rom_commands.h"

namespace {

std::optional<RomCode> chosenDevice;
bool chosenDeviceMissing = false;

}  // namespace

void ReadRom() {
  if (chosenDevice) {
    linkState.romCode = *chosenDevice;
    if (chosenDeviceMissing) {
      linkState.romCode.fill(command::kReadSlots);
    }
    return;
  }
  // Read ROM, then eight reads: the code in bus order.
  std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode>> block{};
  block[0] = command::kReadRom;
  std::fill(block.begin() + 1, block.end(), command::kReadSlots);
  RunTransaction(block);
  std::copy(block.begin() + 1, block.end(), linkState.romCode.begin());
}

void ChooseDevice(const std::optional<RomCode>& code) {
  chosenDevice = code;
  chosenDeviceMissing = false;
}

const std::optional<RomCode>& ChosenDevice() {
  return chosenDevice;
}

bool LookForChosenDevice() {
  chosenDeviceMissing = chosenDevice && !DeviceAnswers(*chosenDevice);
  return !chosenDeviceMissing;
}

bool ChosenDeviceMissing() {
  return chosenDeviceMissing;
}

void TouchTransaction(std::span<std::uint8_t> bytes) {
  std::vector<std::uint8_t> block;
  block.reserve(1 + std::tuple_size_v<RomCode> + bytes.size());
  if (chosenDevice) {
    block.push_back(command::kMatchRom);
    block.insert(block.end(), chosenDevice->begin(), chosenDevice->end());
  } else {
    block.push_back(command::kSkipRom);
  }
  const std::size_t head = block.size();
  block.insert(block.end(), bytes.begin(), bytes.end());
  RunTransaction(block);
  std::copy(block.begin() + static_cast<std::ptrdiff_t>(head), block.end(), bytes.begin());
}
