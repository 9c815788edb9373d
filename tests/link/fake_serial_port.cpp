#include "tests/link/fake_serial_port.h"

#include <cstdio>
#include <span>

#include "link/serial_port.h"

namespace {

FakeSerialPort* current = nullptr;

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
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
  return TicksBetween(tickReadings_.at(0), stream_.Now());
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

void FakeSerialPort::SetLine(std::uint32_t bitRate) {
  calls.push_back("line " + std::to_string(bitRate));
}

void FakeSerialPort::Discard() {
  calls.emplace_back("discard");
  stream_.DropArrived();
}

void FakeSerialPort::Write(const std::vector<std::uint8_t>& bytes) {
  calls.push_back("write " + HexBytes(bytes));
  for (const std::uint8_t sent : bytes) {
    Receive(respond(sent));
  }
}

std::vector<Arrival> FakeSerialPort::Read(std::size_t count, std::uint32_t start,
                                          std::uint32_t limit) {
  calls.push_back("read " + std::to_string(count));
  return stream_.Read(count, start, limit);
}

std::uint32_t FakeSerialPort::Tick() {
  tickReadings_.push_back(stream_.Now());
  return tickReadings_.back();
}

std::uint16_t OpenSerialPort(std::uint8_t number) {
  return current->Open(number);
}

std::uint16_t SerialPortBase(std::uint8_t number) {
  return current->Base(number);
}

void SetSerialLine(std::uint8_t, std::uint32_t bitRate) {
  current->SetLine(bitRate);
}

void DiscardSerialInput(std::uint8_t) {
  current->Discard();
}

void WriteSerialBytes(std::uint8_t, std::span<const std::uint8_t> bytes) {
  current->Write({bytes.begin(), bytes.end()});
}

std::size_t ReadSerialBytes(std::uint8_t, std::span<ReceivedByte> into, std::uint32_t start,
                            std::uint32_t limit) {
  const std::vector<Arrival> taken = current->Read(into.size(), start, limit);
  for (std::size_t i = 0; i < taken.size(); ++i) {
    into[i] = taken[i].byte;
  }
  return taken.size();
}

std::uint32_t ReadTickCount() {
  return current->Tick();
}
