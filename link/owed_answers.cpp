/*
 * Keeps one record of late answers, which Owe overwrites and Settle drains, reading until the
 * deadline or the write-off, whichever is earlier.
 */
#include "link/owed_answers.h"

#include <algorithm>
#include <vector>

#include "link/echo.h"

void OwedAnswers::Owe(std::size_t count, SerialTime writeOff, bool resetEcho) {
  count_ = count;
  writeOff_ = writeOff;
  resetEcho_ = resetEcho;
}

std::size_t OwedAnswers::Settle(SerialPorts& ports, std::uint8_t number, SerialTime deadline) {
  std::size_t came = 0;
  const SerialTime until = std::min(deadline, writeOff_);
  while (count_ > 0) {
    std::vector<ReceivedByte> late(count_);
    const std::size_t received = ports.Read(number, late, until);
    came += received;
    count_ -= received;
    if (received == 0) {
      break;
    }
    const bool presenceBehind = resetEcho_ && ShowsAlarm(late[0]);
    resetEcho_ = false;
    if (!presenceBehind) {
      break;
    }
    // The echo brought count_ to 0; the presence byte makes it 1 again, once only, as resetEcho_
    // is now false.
    count_ = 1;
  }
  // Before the write-off, the remainder stays owed for a later call.
  if (count_ > 0 && ports.Now() >= writeOff_) {
    count_ = 0;
    resetEcho_ = false;
  }
  return came;
}
