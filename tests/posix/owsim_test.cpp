// owsim as a program on the other end of its pseudo-terminal sees it: the
// timing of the echoes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/child_process.h"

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

// Eight slots written at once: with a converter's latency timer they all come
// back in the one burst it sends when it next expires, and not before.
TEST(OwsimLatencyTest, EchoesOfABlockComeBackInOneBurstWhenTheTimerExpires) {
  constexpr Nanoseconds kPeriod = 100 * kMillisecond;
  owsim::OwsimProcess owsim(OWSIM_PROGRAM, {"--latency", "100"});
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
