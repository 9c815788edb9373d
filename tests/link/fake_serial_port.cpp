#include "tests/link/fake_serial_port.h"

#include <cstdio>
#include <span>

namespace {

FakeSerialPort* current = nullptr;

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
    text += hex;
  }
  return text;
}

}  // namespace

FakeSerialPort::FakeSerialPort() {
  current = this;
}
FakeSerialPort::~FakeSerialPort() {
  current = nullptr;
}

void FakeSerialPort::Receive(const std::vector<Answer>& bytes) {
  for (const Answer& answer : bytes) {
    stream_.Send({{answer.value, answer.framingErrorOrBreak}}, answer.delayTicks);
  }
}

void FakeSerialPort::Fail(std::uint8_t number) {
  open_.at(number - 1U) = false;
}

std::uint32_t FakeSerialPort::TicksSinceFirstReading() const {
  return TicksBetween(firstReading_.value(), stream_.Now());
}

std::uint16_t FakeSerialPort::Open(std::uint8_t number) {
  calls.push_back("open " + std::to_string(number));
  const std::size_t index = number - 1U;
  if (!open_.at(index)) {
    // A device opened afresh: nothing of the old one reaches it.
    stream_.DropAll();
  }
  open_[index] = bases[index] != 0;
  return bases[index];
}

std::uint16_t FakeSerialPort::Base(std::uint8_t number) const {
  const std::size_t index = number - 1U;
  return open_.at(index) ? bases[index] : 0;
}

void FakeSerialPort::SetLine(std::uint8_t, std::uint32_t bitRate) {
  calls.push_back("line " + std::to_string(bitRate));
}

void FakeSerialPort::DiscardInput(std::uint8_t) {
  calls.emplace_back("discard");
  stream_.DropArrived();
}

void FakeSerialPort::Write(std::uint8_t, std::span<const std::uint8_t> bytes) {
  calls.push_back("write " + HexBytes(bytes));
  for (const std::uint8_t sent : bytes) {
    Receive(respond(sent));
  }
}

std::size_t FakeSerialPort::Read(std::uint8_t, std::span<ReceivedByte> into, SerialTime deadline) {
  calls.push_back("read " + std::to_string(into.size()));
  const std::vector<Arrival> taken = stream_.Read(into.size(), deadline);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    into[i] = taken[i].byte;
  }
  return taken.size();
}

SerialTime FakeSerialPort::Now() const {
  if (!firstReading_) {
    firstReading_ = stream_.Now();
  }
  return stream_.Time();
}

SerialPorts& SystemSerialPorts() {
  return *current;
}
