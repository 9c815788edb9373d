#include "tests/link/fake_serial_port.h"

#include "tests/link/scripted_master.h"

void FakeSerialPort::Send(const Answer& answer, SerialClock::duration frameEnd) {
  stream_.Send({{answer.value, answer.framingErrorOrBreak}}, frameEnd + answer.delay,
               answer.atDeadline);
}

void FakeSerialPort::Receive(const std::vector<Answer>& bytes) {
  for (const Answer& answer : bytes) {
    Send(answer, {});
  }
}

std::uint16_t FakeSerialPort::Open(std::uint8_t number) {
  calls.push_back("open " + std::to_string(number));
  // Number 0 wraps to a huge index, which at() turns into an exception, as it does for 5 and
  // above.
  const std::size_t index = number - 1U;
  if (!open_.at(index)) {
    // A device opened afresh: nothing of the old one reaches it.
    stream_.DropAll();
  }
  // A base of 0 leaves the port closed, so Base and Read treat it as absent.
  open_[index] = bases[index] != 0;
  return bases[index];
}

std::uint16_t FakeSerialPort::Base(std::uint8_t number) const {
  const std::size_t index = number - 1U;
  return open_.at(index) ? bases[index] : 0;
}

void FakeSerialPort::SetLine(std::uint8_t, std::uint32_t bitRate) {
  calls.push_back("line " + std::to_string(bitRate));
  bitRate_ = bitRate;
}

void FakeSerialPort::SendBreak(std::uint8_t) {
  calls.emplace_back("break");
}

void FakeSerialPort::ReportTrouble(std::uint8_t number, const std::string& trouble) {
  calls.push_back("report " + std::to_string(number) + ": " + trouble);
}

void FakeSerialPort::DiscardInput(std::uint8_t) {
  calls.emplace_back("discard");
  stream_.DropArrived();
}

// The bytes go out back to back, start bit, eight data bits and stop bit each.
void FakeSerialPort::Write(std::uint8_t, std::span<const std::uint8_t> bytes) {
  calls.push_back("write " + HexBytes(bytes));
  // Ten bits a frame: at 115200 this is 86805 ns, so the third byte's answers count from 260415
  // ns. The rate must not be 0.
  const auto frame = std::chrono::nanoseconds(10'000'000'000LL / bitRate_);
  SerialClock::duration frameEnd{};
  for (const std::uint8_t sent : bytes) {
    frameEnd += frame;
    for (const Answer& answer : respond(sent)) {
      Send(answer, frameEnd);
    }
  }
}

std::size_t FakeSerialPort::Read(std::uint8_t number, std::span<ReceivedByte> into,
                                 SerialTime deadline) {
  calls.push_back("read " + std::to_string(into.size()));
  // A closed port gives up at once, without waiting for the deadline, but the call is recorded.
  if (Base(number) == 0) {
    return 0;
  }
  const std::vector<Arrival> taken = stream_.Read(into.size(), deadline);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    into[i] = taken[i].byte;
  }
  return taken.size();
}
