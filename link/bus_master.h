// The bus master: what the link core needs of the hardware between it and the
// bus. The core (link.h) is written once over it: the port check, the reset
// classification, the time limits, the block of bytes and ROM identification.
// Each program's main hands the core one master (register_master.h for a UART
// on the PC's own bus, stream_master.h for a serial port behind a driver,
// active_master.h for an active adapter's chip on such a port).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/echo.h"
#include "link/rom_search.h"

// A COM port that the port check found usable: its number, 1 to 4, and the
// base address it was found at.
struct UsableComPort {
  std::uint8_t number;
  std::uint16_t base;
};

// A transaction as a master runs it: its reset, whose answer it gives in
// reset, then its bytes, each replaced with the byte the bus showed, or with
// 0xFF where its answers did not come in time; answered is how many of them
// got theirs.
struct Transaction {
  std::span<std::uint8_t> bytes;
  ResetAnswer reset{};
  std::size_t answered = 0;
};

class BusMaster {
 public:
  BusMaster() = default;
  BusMaster(const BusMaster&) = delete;
  BusMaster& operator=(const BusMaster&) = delete;
  virtual ~BusMaster() = default;

  // Opens COM port number (1 to 4) and sets its line up at the slot rate;
  // its base address for the port line, or 0 when it is absent.
  virtual std::uint16_t Open(std::uint8_t number) = 0;

  // The base address of COM port number (1 to 4) while it is usable, else 0.
  // Never opens a port.
  virtual std::uint16_t Base(std::uint8_t number) const = 0;

  // Sends the reset pulse and waits up to limitTicks for its echo and, after
  // an alarm (ShowsAlarm), for the presence byte, against the same limit.
  // The transfers that follow run at the slot rate.
  virtual ResetAnswer Reset(UsableComPort port, std::uint32_t limitTicks) = 0;

  // Sends each of bytes as eight slots, in order, and replaces it with the
  // byte the bus showed, or with 0xFF where its echoes did not come in time.
  // byteLimitTicks is the limit of one byte. Returns how many got their
  // echoes in time.
  virtual std::size_t Exchange(UsableComPort port, std::span<std::uint8_t> bytes,
                               std::uint32_t byteLimitTicks) = 0;

  // Runs transactions in order, each against the limits of a reset and of a
  // block. Unless a master can do better, each is its Reset and then its
  // Exchange: the exact bus sequence of a reset and a block.
  virtual void Transact(UsableComPort port, std::span<Transaction> transactions,
                        std::uint32_t resetLimitTicks, std::uint32_t blockLimitTicks);

  // Whether transactions whose answers nobody needs yet are best kept until
  // one that is needed, to go with it: true where several go in one round
  // trip. Otherwise each runs when it is asked for.
  virtual bool CarriesSeveral() const { return false; }

  // Sends each of slots as one time slot, in order (1 writes a 1 and reads,
  // 0 writes a 0), and replaces it with the bit the bus showed, or with 1
  // where its echo did not come in time. limitTicks is the limit of all of
  // them together. Returns how many got their echoes in time.
  virtual std::size_t ExchangeSlots(UsableComPort port, std::span<std::uint8_t> slots,
                                    std::uint32_t limitTicks) = 0;

  // One pass of Search ROM: a reset, the command, and the 64 ROM bits, each
  // fork where both reads are 0 taking the direction that choices holds for
  // that bit. Made of Reset and ExchangeSlots, each direction sent with the
  // two reads of the next bit, since it depends on the two before: a round
  // trip a ROM bit through a driver; the command and the first reads go
  // whatever the reset found. A master that can run a whole pass at once
  // does so instead. The pass gives what came back for the tally of
  // exchanges.
  virtual SearchPass Search(UsableComPort port, const RomCode& choices);
};

// The master through which the link reaches the bus from now on. Until one
// is handed over, no port is usable.
void UseBusMaster(BusMaster& master);
