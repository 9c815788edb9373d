#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "link/link.h"
#include "link/rom_commands.h"

namespace {

std::optional<RomCode> chosenDevice;
bool chosenDeviceMissing = false;
// A ROM code queued for a chosen device waits for the next transaction to
// it, which says whether it still answers.
bool romCodeAwaitsTransaction = false;

// The chosen device's code where it answered, else what an empty bus reads.
void ShowChosenDevice(bool answered) {
  linkState.romCode = *chosenDevice;
  if (!answered) {
    linkState.romCode.fill(command::kReadSlots);
  }
}

}  // namespace

void QueueReadRom() {
  if (chosenDevice) {
    ShowChosenDevice(false);
    romCodeAwaitsTransaction = true;
    return;
  }
  // Read ROM, then eight reads: the code in bus order.
  std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode>> block{};
  block[0] = command::kReadRom;
  std::fill(block.begin() + 1, block.end(), command::kReadSlots);
  QueueTransaction(block, linkState.romCode);
}

void ReadRom() {
  if (chosenDevice) {
    ShowChosenDevice(!chosenDeviceMissing);
    return;
  }
  QueueReadRom();
  AwaitTransactions();
}

void ChooseDevice(const std::optional<RomCode>& code) {
  chosenDevice = code;
  chosenDeviceMissing = false;
  romCodeAwaitsTransaction = false;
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

void QueueDeviceTransaction(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> answers) {
  std::vector<std::uint8_t> block;
  block.reserve(1 + std::tuple_size_v<RomCode> + bytes.size());
  if (chosenDevice) {
    block.push_back(command::kMatchRom);
    block.insert(block.end(), chosenDevice->begin(), chosenDevice->end());
  } else {
    block.push_back(command::kSkipRom);
  }
  block.insert(block.end(), bytes.begin(), bytes.end());
  TransactionRan ran;
  if (romCodeAwaitsTransaction) {
    romCodeAwaitsTransaction = false;
    ran = [](const TransactionOutcome& outcome) {
      ShowChosenDevice(!chosenDeviceMissing && ShowsPresence(outcome.reset) &&
                       outcome.allAnswered);
    };
  }
  QueueTransaction(block, answers, std::move(ran));
}

void TouchTransaction(std::span<std::uint8_t> bytes) {
  QueueDeviceTransaction(bytes, bytes);
  AwaitTransactions();
}
