// Read Memory against a scripted bus master: its one transaction, the target
// address low byte first, and the bytes read after the head.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/memory.h"
#include "tests/link/scripted_master.h"

namespace {

TEST(MemoryReadTest, OneTransactionFromTheTargetAddressOn) {
  struct Case {
    std::uint16_t first;
    std::size_t count;
    std::string sent;
  };
  const Case cases[] = {{0x0005, 1, "CC F0 05 00 FF"},
                        {0x0180, 3, "CC F0 80 01 FF FF FF"},
                        {0x0000, 0, "CC F0 00 00"}};
  for (const Case& c : cases) {
    ScriptedMaster master;
    SelectComTwoOn(master);
    // Each read slot shows its place in the block.
    master.answerBlock = [](std::span<std::uint8_t> bytes) {
      for (std::size_t i = 4; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
      }
      return bytes.size();
    };
    std::vector<std::uint8_t> memory(c.count);
    ReadMemory(c.first, memory);
    EXPECT_EQ(master.calls, (std::vector<std::string>{"reset 2 at 2F8, 2 ticks",
                                                      "block 2 at 2F8: " + c.sent +
                                                          ", 3 ticks a byte"}));
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(memory[i], 0xA4 + i) << c.sent;
    }
  }
}

}  // namespace
