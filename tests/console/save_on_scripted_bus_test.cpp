// Save against a scripted bus master whose port answers only the first bytes
// of a block and then nothing more, as a converter pulled out while the
// memory is read: the whole memory is one transaction, and a Save that lacks
// any of its echoes keeps the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/memory_image_commands.h"
#include "link/link.h"
#include "tests/link/scripted_master.h"
#include "tests/support/capture.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHead = 4;  // Skip ROM, Read Memory, TA1, TA2
constexpr std::size_t kBlock = kHead + 128;

// What the scripted memory holds at address: never 0xFF, the no-echo value.
std::uint8_t Stored(std::size_t address) {
  return static_cast<std::uint8_t>(0x40 + address);
}

std::string SavedLayoutOfStored() {
  std::string text;
  for (std::size_t address = 0; address < 128; ++address) {
    char value[8];
    std::snprintf(value, sizeof value, "%02x%s", unsigned{Stored(address)},
                  address % 16 == 15 ? "\r\n" : " ");
    text += value;
  }
  return text;
}

class SaveOnScriptedBusTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    SelectComTwoOn(master);
    // The head comes back as sent, each read slot with the byte stored at
    // its address; from byte `answered` on nothing comes back.
    master.answerBlock = [answered = GetParam()](std::span<std::uint8_t> bytes) {
      for (std::size_t i = kHead; i < bytes.size(); ++i) {
        bytes[i] = Stored(i - kHead);
      }
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(answered, bytes.size())),
                bytes.end(), 0xFF);
      return std::min(answered, bytes.size());
    };
    std::ofstream(image, std::ios::binary) << kOldContent;
  }

  CapturedOutput Save() {
    std::FILE* typed = OpenTextStream(image.string() + "\n");
    OperatorInput input(typed);
    std::string fileName;
    std::uint8_t currentValue = 0;
    CapturedOutput output = CaptureOutput([&] { SaveMemoryImage(input, fileName, currentValue); });
    std::fclose(typed);
    return output;
  }

  const std::string kOldContent = "the old file\n";
  ScriptedMaster master;
  ScratchDirectory scratch;
  const fs::path image = scratch.Path() / "image.txt";
};

TEST_P(SaveOnScriptedBusTest, ReadsTheMemoryInOneTransactionAndSavesOnlyAWholeAnswer) {
  const std::size_t answered = GetParam();
  const CapturedOutput output = Save();
  EXPECT_EQ(output.out, "Filename to write:");
  std::string reads;
  for (std::size_t address = 0; address < 128; ++address) {
    reads += " FF";
  }
  const std::vector<std::string> calls = {
      "reset 2 at 2F8, 2 ticks", "block 2 at 2F8: CC F0 00 00" + reads + ", 3 ticks a byte"};
  EXPECT_EQ(master.calls, calls);
  if (answered == kBlock) {
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(ReadFile(image), SavedLayoutOfStored());
  } else {
    EXPECT_EQ(output.err, image.string() + ": not saved: COM2 did not answer (" +
                              std::to_string(kBlock - answered) + " of " +
                              std::to_string(kBlock) + " bytes got no echo in time)\n");
    EXPECT_EQ(ReadFile(image), kOldContent);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path()), fs::directory_iterator()), 1);
}

// Nothing, the head only, half the memory, all but the last byte, all.
INSTANTIATE_TEST_SUITE_P(AnsweredBytes, SaveOnScriptedBusTest,
                         ::testing::Values(0, kHead, kHead + 64, kBlock - 1, kBlock));

}  // namespace
