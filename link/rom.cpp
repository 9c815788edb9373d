#include <algorithm>
#include <array>

#include "link/link.h"
#include "link/rom_commands.h"

void ReadRom() {
  // Read ROM, then eight reads: the code in bus order.
  std::array<std::uint8_t, 1 + std::tuple_size_v<RomCode>> block{};
  block[0] = command::kReadRom;
  std::fill(block.begin() + 1, block.end(), command::kReadSlots);
  TouchReset();
  TouchBlock(block);
  std::copy(block.begin() + 1, block.end(), linkState.romCode.begin());
}
