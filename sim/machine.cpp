/*
 * Models a PC's serial ports, BIOS port table and tick counter on one simulated clock. Each
 * register access moves the clock on, then finds the port that decodes the address and passes it
 * the time. The BIOS table only reports base addresses and plays no part in decoding, so the two
 * can be made to disagree. Ticks are computed from the clock when read, and repeated reads of a
 * line status register are answered from poll_ while nothing on that port's bus can have changed.
 */
#include "sim/machine.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint16_t kRegistersPerPort = 8;
constexpr std::uint8_t kOpenBus = 0xFF;
constexpr std::uint8_t kLineStatusOffset = 5;
constexpr std::int64_t kTimerInputHz = 1193182;
constexpr std::int64_t kTimerCyclesPerTick = 65536;

}  // namespace

std::size_t Machine::TableIndex(std::uint8_t number) {
  if (number < 1 || number > 4) {
    throw std::invalid_argument("COM port numbers are 1 to 4");
  }
  return static_cast<std::size_t>(number - 1);
}

Port& Machine::AddComPort(std::uint8_t number, std::uint16_t base) {
  const std::size_t index = TableIndex(number);
  std::uint8_t offset = 0;
  if (Decode(base, offset) != nullptr) {
    throw std::invalid_argument("a port is already at that base address");
  }
  Port& port = *ports_.emplace_back(std::make_unique<Port>(clock_, base));
  biosTable_[index] = base;
  // Adding a number again replaces its entry, but the earlier port stays in ports_ and still
  // answers at its own base.
  std::erase_if(comPorts_, [number](const ComEntry& entry) { return entry.number == number; });
  comPorts_.push_back(ComEntry{number, &port});
  return port;
}

void Machine::SetComPortBase(std::uint8_t number, std::uint16_t base) {
  // Changes only what the table reports; no port moves.
  biosTable_[TableIndex(number)] = base;
}

// A program talks to one port for long stretches, so the last port decoded is
// tried first.
Port* Machine::Decode(std::uint16_t address, std::uint8_t& offset) {
  auto decodes = [&](Port& port) {
    // Unsigned 16-bit arithmetic lets one comparison check both ends: 0x3FD with base 0x3F8 gives
    // 5, while 0x2F8 wraps to 0xFF00 and is refused. The offset is written either way and means
    // something only when a port is returned.
    const auto distance = static_cast<std::uint16_t>(address - port.base());
    offset = static_cast<std::uint8_t>(distance);
    return distance < kRegistersPerPort;
  };
  if (lastDecoded_ != nullptr && decodes(*lastDecoded_)) {
    return lastDecoded_;
  }
  for (const auto& port : ports_) {
    if (decodes(*port)) {
      lastDecoded_ = port.get();
      return lastDecoded_;
    }
  }
  return nullptr;
}

void Machine::WriteUartRegister(std::uint16_t base, std::uint8_t offset, std::uint8_t value) {
  clock_.now += kRegisterAccessTime;
  // A write can change the line status without an event being run, so the remembered value is
  // dropped.
  poll_.schedule = nullptr;
  std::uint8_t registerOffset = 0;
  if (Port* port = Decode(static_cast<std::uint16_t>(base + offset), registerOffset)) {
    port->uart().Write(registerOffset, value, clock_.now);
  }
}

std::uint8_t Machine::ReadUartRegister(std::uint16_t base, std::uint8_t offset) {
  clock_.now += kRegisterAccessTime;
  const auto address = static_cast<std::uint16_t>(base + offset);
  // Written out here rather than called: this is the loop of every timeout,
  // also in unoptimised test builds.
  if (poll_.schedule != nullptr && address == poll_.address &&
      poll_.schedule->eventsRun == poll_.eventsRun && clock_.now < poll_.schedule->next) {
    // No event has run since the value was kept and none is due yet, so a full read would give the
    // same. At the very time of the next event the full read is made.
    return poll_.value;
  }
  poll_.schedule = nullptr;
  std::uint8_t registerOffset = 0;
  Port* port = Decode(address, registerOffset);
  if (port == nullptr) {
    return kOpenBus;
  }
  const std::uint8_t value = port->uart().Read(registerOffset, clock_.now);
  if (registerOffset == kLineStatusOffset) {
    const Bus::Schedule& schedule = port->bus().schedule();
    // The status is peeked after the read because reading the register can clear its error bits,
    // and the next read must not show them again. The event count is also taken afterwards, since
    // the read may itself have run events.
    poll_ = LinePoll{address, port->uart().PeekLineStatus(), &schedule, schedule.eventsRun};
  }
  return value;
}

std::uint16_t Machine::ReadComPortBase(std::uint8_t number) const {
  if (number < 1 || number > 4) {
    // An unknown number reads as no port here, where TableIndex would throw.
    return 0;
  }
  return biosTable_[static_cast<std::size_t>(number - 1)];
}

// The timer's input clock counted in whole cycles, split at whole seconds so
// that the products stay well inside 64 bits.
std::uint32_t Machine::ReadTickCount() const {
  // Until the next tick is due, the stored one is returned without any division.
  if (clock_.now >= nextTickAt_) {
    TakeTick();
  }
  return tick_;
}

void Machine::TakeTick() const {
  const std::int64_t seconds = clock_.now / kSecond;
  const std::int64_t rest = clock_.now % kSecond;
  // One second is 1193182 cycles, which makes 18 whole ticks of 65536. The rest is below one
  // second, so its product stays near 1.2e15 at most.
  const std::int64_t cycles = seconds * kTimerInputHz + rest * kTimerInputHz / kSecond;
  const std::int64_t elapsed = cycles / kTimerCyclesPerTick;
  tick_ = static_cast<std::uint32_t>((startTick_ + elapsed) % kTicksPerDay);

  // The first nanosecond at which the cycle count reaches the next tick.
  const std::int64_t nextCycles = (elapsed + 1) * kTimerCyclesPerTick;
  const std::int64_t wholeSeconds = nextCycles / kTimerInputHz;
  const std::int64_t restCycles = nextCycles % kTimerInputHz;
  // Rounded up, since a time rounded down could come while the count is still one cycle short of
  // the tick. The first tick falls at about 54.9 ms.
  nextTickAt_ = wholeSeconds * kSecond + (restCycles * kSecond + kTimerInputHz - 1) / kTimerInputHz;
}

void Machine::AdvanceTime(Nanoseconds duration) {
  clock_.now += duration;
  for (const auto& port : ports_) {
    // Every bus is brought up to date, including those of ports the program is not using.
    port->bus().AdvanceTo(clock_.now);
  }
}

Port& Machine::ComPort(std::uint8_t number) {
  // Looks up the number given to AddComPort, whatever base SetComPortBase has put in the table
  // since.
  const auto it = std::find_if(comPorts_.begin(), comPorts_.end(),
                               [number](const ComEntry& entry) { return entry.number == number; });
  if (it == comPorts_.end()) {
    throw std::out_of_range("no port was added for that COM number");
  }
  return *it->port;
}

std::unique_ptr<Machine> MakeStandardPc() {
  auto machine = std::make_unique<Machine>();
  machine->AddComPort(1, 0x3F8);
  MemoryDevice& device = machine->AddComPort(2, 0x2F8).bus().AddDevice(kStandardRomCode);
  // Each memory byte holds its own address, 0 to 127, so data read from a wrong address shows.
  std::iota(device.Memory().begin(), device.Memory().end(), std::uint8_t{0});
  return machine;
}

}  // namespace sim
