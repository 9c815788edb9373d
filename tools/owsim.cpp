// owsim: the adapter (passive, or active with its chip), bus and memory
// devices of the simulated PC, served on a pseudo-terminal for owmem (or any
// program) to use as a serial port.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "sim/active_line.h"
#include "sim/serial_line.h"
#include "tools/echo_players.h"
#include "tools/owsim_image_file.h"
#include "tools/owsim_options.h"
#include "tools/pty_server.h"
#include "tools/slave_link.h"

namespace {

constexpr int kServed = 0;
constexpr int kFailed = 1;
constexpr int kUnusableStart = 2;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
  stopRequested = 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The stop signals are held back except while owsim waits, so that a byte
// being played is always answered. Returns the mask to wait with.
sigset_t CatchStopSignals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) {
    sigaddset(&blocked, signal);
    if (sigaction(signal, &action, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "sigaction");
    }
  }
  sigset_t waitMask;
  if (sigprocmask(SIG_BLOCK, &blocked, &waitMask) != 0) {
    throw std::system_error(errno, std::generic_category(), "sigprocmask");
  }
  for (const int signal : kStopSignals) {
    sigdelset(&waitMask, signal);
  }
  return waitMask;
}

void Complain(const std::string& problem) {
  std::fprintf(stderr, "owsim: %s\n", problem.c_str());
}

// Writes text to standard output at once; false, said on standard error,
// when it could not be written.
bool Show(const std::string& text) {
  errno = 0;
  if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) {
    return true;
  }
  Complain(std::string("write error: ") + std::strerror(errno != 0 ? errno : EIO));
  return false;
}

// The bus and devices the options ask for. False when the memory image
// cannot be used.
bool StageBus(const owsim::Options& options, sim::Bus& bus) {
  if (options.shorted) {
    bus.SetShorted(true);
  }
  if (!options.device) {
    return true;
  }
  std::vector<sim::MemoryDevice*> devices{&bus.AddDevice(options.rom)};
  if (options.alarm) {
    devices.front()->SetAlarm(true);
  }
  if (options.secondRom) {
    devices.push_back(&bus.AddDevice(*options.secondRom));
  }
  std::uint32_t seed = options.seed;
  for (sim::MemoryDevice* device : devices) {
    std::iota(device->Memory().begin(), device->Memory().end(), std::uint8_t{0});
    device->SetWriteProtected(options.writeProtected);
    device->SetBitFlips(options.bitErrorRate, seed++);
  }
  if (options.memoryFile.empty()) {
    return true;
  }
  if (const auto unwritable = owsim::WhyNotWritable(options.memoryFile)) {
    Complain(options.memoryFile + ": " + *unwritable);
    return false;
  }
  std::string problem;
  owsim::MemoryImage image{};
  switch (owsim::ReadMemoryImageFile(options.memoryFile, image, problem)) {
    case owsim::ImageRead::kLoaded:
      devices.front()->Memory() = image;
      return true;
    case owsim::ImageRead::kMissing:
      Complain(options.memoryFile + ": not there yet; it is written at exit");
      return true;
    case owsim::ImageRead::kUnusable:
      Complain(options.memoryFile + ": " + problem);
      return false;
  }
  return false;
}

bool SaveMemory(const owsim::Options& options, sim::Bus& bus) {
  if (options.memoryFile.empty() || bus.DeviceCount() == 0) {
    return true;
  }
  std::string problem;
  if (!owsim::WriteMemoryImageFile(options.memoryFile, bus.Device(0).Memory(), problem)) {
    Complain(options.memoryFile + ": " + problem);
    return false;
  }
  return true;
}

// Serves bus through player until a signal ends the service.
int ServeBus(const owsim::Options& options, sim::Bus& bus, owsim::EchoPlayer& player) {
  if (!StageBus(options, bus)) {
    return kUnusableStart;
  }
  if (!options.traceFile.empty()) {
    bus.TraceToFile(options.traceFile);
  }
  const sim::Nanoseconds latency = options.latencyMilliseconds * sim::kMillisecond;
  // Timing echoes to a few microseconds needs the kernel's timer slack off.
  if ((options.paced || latency != 0) && prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) != 0) {
    std::perror("owsim: prctl");
  }
  const sigset_t waitMask = CatchStopSignals();
  owsim::PseudoTerminal terminal;
  std::optional<owsim::SlaveLink> link;
  if (!options.linkPath.empty()) {
    link.emplace(terminal.SlavePath(), options.linkPath, geteuid());
  }
  // Without a link the printed path is the only way to the terminal.
  if (!Show(terminal.SlavePath() + "\n") && !link) {
    return kFailed;
  }

  owsim::PtyServer server(terminal, player, latency);
  const int error = server.Run(waitMask, stopRequested);
  if (error != 0) {
    Complain(terminal.SlavePath() + ": " + std::strerror(error));
  }
  const bool saved = SaveMemory(options, bus);
  return error == 0 && saved ? kServed : kFailed;
}

int Serve(const owsim::Options& options) {
  if (options.activeAdapter) {
    sim::ActiveLine line;
    line.SetChipPresent(options.adapter);
    owsim::ChipPlayer player(line, options.paced);
    return ServeBus(options, line.bus(), player);
  }
  sim::SerialLine line;
  line.bus().SetAdapterPresent(options.adapter);
  owsim::PassivePlayer player(line, options.paced);
  return ServeBus(options, line.bus(), player);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto parsed = owsim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::string* problem = std::get_if<std::string>(&parsed)) {
      Complain(*problem);
      return kUnusableStart;
    }
    const owsim::Options& options = std::get<owsim::Options>(parsed);
    if (options.help || options.version) {
      const std::string shown =
          options.help ? owsim::HelpText() : std::string("owsim ") + OWMEM_VERSION + "\n";
      return Show(shown) ? kServed : kFailed;
    }
    return Serve(options);
  } catch (const std::exception& failure) {
    Complain(failure.what());
    return kUnusableStart;
  }
}
