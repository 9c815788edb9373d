// owsim as a program on the other end of its pseudo-terminal sees it: a ROM
// search, and the timing of the echoes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/rom_search.h"
#include "tests/support/child_process.h"

namespace {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds kMillisecond = 1'000'000;

Nanoseconds MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The slave side of owsim's terminal, raw, as a serial program opens it.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }

  bool SetRate(speed_t rate) const {
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
      return false;
    }
    cfmakeraw(&settings);
    return cfsetspeed(&settings, rate) == 0 && tcsetattr(fd_, TCSANOW, &settings) == 0;
  }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  bool WaitReadable(int timeoutMs) const {
    pollfd input{fd_, POLLIN, 0};
    return poll(&input, 1, timeoutMs) == 1;
  }

  // What one read gives once there is something to read.
  std::vector<std::uint8_t> ReadOnce(int timeoutMs = 2000) const {
    std::array<std::uint8_t, 512> buffer{};
    if (!WaitReadable(timeoutMs)) {
      return {};
    }
    const ssize_t count = read(fd_, buffer.data(), buffer.size());
    return {buffer.begin(), buffer.begin() + (count > 0 ? count : 0)};
  }

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Resets at 9600 bit/s, slots at 115200, one byte and its echo at a time.
class PtyHost {
 public:
  explicit PtyHost(const Client& client) : client_(client) {}
  bool Reset() const {
    const bool presence = client_.SetRate(B9600) && Exchange(0xF0) != 0xF0;
    return client_.SetRate(B115200) && presence;
  }
  bool Slot(bool bit) const { return (Exchange(bit ? 0xFF : 0x00) & 1) != 0; }

 private:
  std::uint8_t Exchange(std::uint8_t byte) const {
    client_.Write({byte});
    const std::vector<std::uint8_t> echo = client_.ReadOnce();
    EXPECT_EQ(echo.size(), 1u);
    return echo.empty() ? 0xFF : echo[0];
  }

  const Client& client_;
};

using sim::testing::SearchCode;

struct SearchCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<SearchCode> found;
};

void PrintTo(const SearchCase& search, std::ostream* out) {
  *out << search.name;
}

class OwsimSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(OwsimSearchTest, FindsEveryDeviceOnTheBus) {
  harness::OwsimProcess owsim(OWSIM_PROGRAM, GetParam().args);
  const Client client(owsim.SlavePath());
  PtyHost host(client);
  EXPECT_EQ(sim::testing::SearchBus(host), GetParam().found);
  EXPECT_EQ(owsim.Stop().status, 0);
}

constexpr SearchCode kStandardCode{0x08, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xF1};

INSTANTIATE_TEST_SUITE_P(
    Buses, OwsimSearchTest,
    ::testing::Values(SearchCase{"OneDevice", {}, {kStandardCode}},
                      SearchCase{"TwoDevices",
                                 {"--second-device", "0811223344556677"},
                                 {kStandardCode, {0x08, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}}},
                      SearchCase{"NoDevice", {"--no-device"}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Eight slots written at once: with a converter's latency timer they all come
// back in the one burst it sends when it next expires, and not before.
TEST(OwsimLatencyTest, EchoesOfABlockComeBackInOneBurstWhenTheTimerExpires) {
  constexpr Nanoseconds kPeriod = 100 * kMillisecond;
  harness::OwsimProcess owsim(OWSIM_PROGRAM, {"--latency", "100"});
  const Client client(owsim.SlavePath());
  ASSERT_TRUE(client.SetRate(B115200));
  const std::vector<std::uint8_t> slots{0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00};

  const Nanoseconds written = MonotonicNow();
  client.Write(slots);
  EXPECT_EQ(client.ReadOnce(), slots);
  const Nanoseconds received = MonotonicNow();
  EXPECT_GE(received, (written / kPeriod + 1) * kPeriod) << "not before the timer expires";
  EXPECT_FALSE(client.WaitReadable(150)) << "nothing after the burst";
  EXPECT_EQ(owsim.Stop().status, 0);
}

}  // namespace
