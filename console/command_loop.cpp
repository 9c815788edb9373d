#include "console/command_loop.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "console/bus_devices.h"
#include "console/dump_command.h"
#include "console/echo_report.h"
#include "console/input_error.h"
#include "console/memory_image_commands.h"
#include "console/port_command.h"
#include "console/write_commands.h"
#include "link/link.h"
#include "process/standard_streams.h"

namespace {

constexpr const char* kMenu = "1:Dump  2:Single 3:Polute 4:Load 5:Save mem. 6:Port num 7:Exit >>>";
constexpr std::int16_t kStartUpPort = 2;

constexpr int kExitSuccess = 0;
constexpr int kExitInputEnded = 1;
constexpr int kExitOutputFailed = 1;

struct WorkingValues {
  std::int16_t requestedPort = kStartUpPort;
  std::uint16_t enteredAddress = 0;
  std::uint8_t currentValue = 0;
  std::string fileName;
  // Whether the ROM line may still warn of a code whose CRC does not fit:
  // once for each selection whose reset found a presence.
  bool mayWarnOfCrc = false;
};

// Without a chosen device the ROM line is what every device sent at once: a
// CRC that does not fit is said once, where a device is on the bus.
void WarnOfCrcAfterRomLine(WorkingValues& values) {
  if (!ChosenDevice() && values.mayWarnOfCrc && WarnIfRomCrcDoesNotFit()) {
    values.mayWarnOfCrc = false;
  }
}

enum Pass : std::uint8_t { Continue, Exit };

Pass RunCommand(int key, OperatorInput& input, WorkingValues& values,
                const ProgramOptions& options) {
  const ExchangeTally before = ExchangesSoFar();
  switch (key) {
    case '1':
      DumpDevice();
      WarnOfCrcAfterRomLine(values);
      break;
    case '2':
      WriteSingleByte(input, values.enteredAddress, values.currentValue);
      break;
    case '3':
      FillMemory(input, values.currentValue, options.writeMode);
      break;
    case '4':
      LoadMemoryImage(input, values.fileName, values.currentValue, options.writeMode);
      break;
    case '5':
      SaveMemoryImage(input, values.fileName, values.currentValue);
      break;
    case '6':
      if (const std::optional<ResetResult> reset = ChoosePort(input, values.requestedPort)) {
        values.mayWarnOfCrc = ShowsPresence(*reset);
      }
      break;
    case '7':
      return Exit;
    default:
      ReportInputError();
      break;
  }
  // Save says itself why it saved nothing.
  if (key != '5') {
    ReportBytesWithoutEcho(before, options.suggestActiveAdapter);
  }
  return Continue;
}

}  // namespace

int RunOwmem(OperatorInput& input, const ProgramOptions& options) {
  WorkingValues values;
  ChooseDevice(options.rom);
  values.mayWarnOfCrc = ShowsPresence(SelectAndReset(values.requestedPort));
  ReadRom();
  PrintRomLine(linkState.romCode);
  WarnOfCrcAfterRomLine(values);
  for (;;) {
    DiscardPendingInput(input);
    if (!WriteToStandardOutput(kMenu)) {
      return kExitOutputFailed;
    }
    const int key = ReadCommandKey(input);
    if (key == EOF) {
      std::printf("\n");
      return kExitSuccess;
    }
    if (RunCommand(key, input, values, options) == Exit) {
      return kExitSuccess;
    }
    if (input.ended) {
      std::printf("\n");
      return kExitInputEnded;
    }
  }
}
