#include "platforms/stream/win32/com_port.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "platforms/stream/win32/system_error_text.h"

namespace win32_platform {

namespace {

constexpr std::uint32_t kOpeningRate = CBR_115200;
constexpr std::array<std::uint32_t, 12> kStandardRates = {
    CBR_110,  CBR_300,   CBR_600,   CBR_1200,  CBR_2400,  CBR_4800,
    CBR_9600, CBR_14400, CBR_19200, CBR_38400, CBR_57600, CBR_115200};
// A byte's eight slot bytes go out in under a millisecond; a write that has not
// gone out after this long never will (a converter that stopped sending).
constexpr DWORD kWriteTimeoutMilliseconds = 2000;
// Longer than a frame at any rate the line may run at.
constexpr DWORD kBreakMilliseconds = 2;
// More than a read ever waits for: eight echoes.
constexpr std::size_t kReadChunk = 64;

// Whole milliseconds, rounded up so that a wait never ends before deadline; 0
// once it has come.
std::uint32_t MillisecondsUntil(SerialTime deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SerialClock::now());
  return left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0;
}

HANDLE AsHandle(void* handle) {
  return static_cast<HANDLE>(handle);
}

// Built from zero rather than read from the port and changed: GetCommState
// fails on some ports, and whatever another program left in the DCB (flow
// control, XON/XOFF, error characters, abort on error) would stay.
DCB LineSettings(std::uint32_t bitRate) {
  DCB settings{};
  settings.DCBlength = sizeof settings;
  settings.BaudRate = bitRate;
  settings.fBinary = TRUE;
  settings.fDtrControl = DTR_CONTROL_ENABLE;
  settings.fRtsControl = RTS_CONTROL_ENABLE;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  // Unused without XON/XOFF, but some drivers refuse two equal characters.
  settings.XonChar = 0x11;
  settings.XoffChar = 0x13;
  return settings;
}

// A read of 0 ms returns at once with what has come; any other returns as
// soon as all it asks for is there, or after milliseconds.
COMMTIMEOUTS Timeouts(std::uint32_t readMilliseconds) {
  COMMTIMEOUTS timeouts{};
  if (readMilliseconds == 0) {
    timeouts.ReadIntervalTimeout = MAXDWORD;
  } else {
    timeouts.ReadTotalTimeoutConstant = readMilliseconds;
  }
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMilliseconds;
  return timeouts;
}

}  // namespace

std::uint32_t NearestStandardRate(std::uint32_t bitRate) {
  return *std::ranges::min_element(kStandardRates, {}, [bitRate](std::uint32_t rate) {
    return rate > bitRate ? rate - bitRate : bitRate - rate;
  });
}

std::unique_ptr<ComPort> ComPort::Open(const std::string& device, std::string& absentReason) {
  HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    absentReason = SystemErrorText(GetLastError());
    return nullptr;
  }
  std::unique_ptr<ComPort> port(new ComPort(handle));
  // A device that takes no line settings is no serial port.
  if (!port->ApplyLine(kOpeningRate) || !port->SetReadTimeout(0)) {
    absentReason = SystemErrorText(GetLastError());
    return nullptr;
  }
  PurgeComm(handle, PURGE_TXCLEAR);
  port->DiscardInput();
  if (!port->failure_.empty()) {
    absentReason = port->failure_;
    return nullptr;
  }
  return port;
}

ComPort::~ComPort() {
  CloseHandle(AsHandle(handle_));
}

void ComPort::SetLine(std::uint32_t bitRate) {
  if (!failure_.empty()) {
    return;
  }
  // What was written goes out at the rate it was written at.
  if (FlushFileBuffers(AsHandle(handle_)) == 0) {
    Fail();
    return;
  }
  const bool kept = ApplyLine(bitRate) && rate_ == bitRate;
  if (!kept && !ApplyLine(NearestStandardRate(bitRate))) {
    Fail();
    return;
  }
}

void ComPort::SendBreak() {
  if (!failure_.empty()) {
    return;
  }
  // What was written goes out before the line is held low.
  if (FlushFileBuffers(AsHandle(handle_)) == 0 || SetCommBreak(AsHandle(handle_)) == 0) {
    Fail();
    return;
  }
  Sleep(kBreakMilliseconds);
  if (ClearCommBreak(AsHandle(handle_)) == 0) {
    Fail();
  }
}

// The rate is read back: a driver may round it to one it has without saying
// so (wine turns 10 473 bit/s on a pseudo-terminal into 38 400).
bool ComPort::ApplyLine(std::uint32_t bitRate) {
  DCB settings = LineSettings(bitRate);
  if (SetCommState(AsHandle(handle_), &settings) == 0) {
    return false;
  }
  DCB kept{};
  kept.DCBlength = sizeof kept;
  rate_ = GetCommState(AsHandle(handle_), &kept) != 0 ? kept.BaudRate : bitRate;
  return true;
}

void ComPort::DiscardInput() {
  if (!failure_.empty()) {
    return;
  }
  if (PurgeComm(AsHandle(handle_), PURGE_RXCLEAR) == 0 || !TakeLineErrors()) {
    Fail();
    return;
  }
  // Their bytes are gone.
  lineErrorPending_ = false;
}

void ComPort::Write(std::span<const std::uint8_t> bytes) {
  if (!failure_.empty()) {
    return;
  }
  DWORD written = 0;
  if (WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr) == 0) {
    Fail();
  } else if (written < bytes.size()) {
    SetLastError(ERROR_TIMEOUT);
    Fail();
  }
}

std::size_t ComPort::Read(std::span<ReceivedByte> into, SerialTime deadline) {
  std::size_t count = 0;
  while (count < into.size() && failure_.empty()) {
    const std::uint32_t wait = MillisecondsUntil(deadline);
    if (!SetReadTimeout(wait)) {
      Fail();
      break;
    }
    count += ReadAvailable(into.subspan(count));
    if (wait == 0) {
      break;
    }
  }
  return count;
}

bool ComPort::SetReadTimeout(std::uint32_t milliseconds) {
  COMMTIMEOUTS timeouts = Timeouts(milliseconds);
  return SetCommTimeouts(AsHandle(handle_), &timeouts) != 0;
}

// One read of at most what into still wants, so that it returns as soon as
// that is there: a read that asks for more waits out its whole timeout.
std::size_t ComPort::ReadAvailable(std::span<ReceivedByte> into) {
  std::array<std::uint8_t, kReadChunk> bytes{};
  const auto wanted = static_cast<DWORD>(std::min(into.size(), bytes.size()));
  DWORD got = 0;
  if (ReadFile(AsHandle(handle_), bytes.data(), wanted, &got, nullptr) == 0 || !TakeLineErrors()) {
    Fail();
    return 0;
  }
  for (DWORD i = 0; i < got; ++i) {
    into[i] = {bytes[i], false};
  }
  if (got > 0 && lineErrorPending_) {
    into[0].framingErrorOrBreak = true;
    lineErrorPending_ = false;
  }
  return got;
}

// False when the port does not answer.
bool ComPort::TakeLineErrors() {
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(AsHandle(handle_), &errors, &status) == 0) {
    return false;
  }
  if ((errors & (CE_FRAME | CE_BREAK)) != 0) {
    lineErrorPending_ = true;
  }
  return true;
}

void ComPort::Fail() {
  failure_ = SystemErrorText(GetLastError());
}

}  // namespace win32_platform
