#include "process/termination.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

// The asynchronous signals whose default action ends the process, three of
// them with a core dump.
constexpr std::array kTerminatingSignals{
    SignalCase{"HangUp", SIGHUP},          SignalCase{"Interrupt", SIGINT},
    SignalCase{"Quit", SIGQUIT},           SignalCase{"Terminate", SIGTERM},
    SignalCase{"BrokenPipe", SIGPIPE},     SignalCase{"Alarm", SIGALRM},
    SignalCase{"User1", SIGUSR1},          SignalCase{"User2", SIGUSR2},
    SignalCase{"VirtualAlarm", SIGVTALRM}, SignalCase{"Profiling", SIGPROF},
    SignalCase{"CpuLimit", SIGXCPU},       SignalCase{"FileSizeLimit", SIGXFSZ}};

// Another terminating signal than signal.
int AnotherSignal(int signal) {
  return signal == SIGINT ? SIGTERM : SIGINT;
}

// An action that writes its letter to the pipe, as an async-signal-safe action may.
struct Witness {
  int fd;
  char letter;
};

void WriteLetter(void* context) {
  const auto* witness = static_cast<const Witness*>(context);
  static_cast<void>(write(witness->fd, &witness->letter, 1));
}

// In the child, the end of the pipe that the actions write to.
int actionsPipe = -1;

struct Outcome {
  std::string ending;  // "exit n" or "signal n"
  std::string ran;     // the letters the actions wrote, in order
};

std::string Exited(int status) {
  return "exit " + std::to_string(status);
}
std::string Signalled(int signal) {
  return "signal " + std::to_string(signal);
}

std::string Ending(int status) {
  return WIFSIGNALED(status) ? Signalled(WTERMSIG(status)) : Exited(WEXITSTATUS(status));
}

// Forks a child that starts with the terminating signals at their defaults
// and dumps no core, registers actions a and b and an action x that it
// removes again, runs prepare, says it is ready and then calls finish; the
// parent applies to the ready child what end says and collects the outcome.
Outcome RunChild(const std::function<void()>& prepare, const std::function<void()>& finish,
                 const std::function<void(pid_t)>& end) {
  std::array<int, 2> actions{};
  std::array<int, 2> ready{};
  if (pipe(actions.data()) != 0 || pipe(ready.data()) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const SignalCase& c : kTerminatingSignals) {
      std::signal(c.signal, SIG_DFL);
    }
    actionsPipe = actions[1];
    prepare();
    static Witness a{actions[1], 'a'};
    static Witness b{actions[1], 'b'};
    static Witness x{actions[1], 'x'};
    if (!AddTerminationAction(WriteLetter, &a) || !AddTerminationAction(WriteLetter, &x) ||
        !AddTerminationAction(WriteLetter, &b)) {
      _exit(99);
    }
    RemoveTerminationAction(WriteLetter, &x);
    static_cast<void>(write(ready[1], "r", 1));
    finish();
    _exit(98);
  }
  close(actions[1]);
  close(ready[1]);
  char mark = 0;
  EXPECT_EQ(read(ready[0], &mark, 1), 1);
  end(child);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  Outcome outcome{Ending(status), {}};
  std::array<char, 16> letters{};
  const ssize_t count = read(actions[0], letters.data(), letters.size());
  outcome.ran.assign(letters.data(), static_cast<std::size_t>(count > 0 ? count : 0));
  close(actions[0]);
  close(ready[0]);
  return outcome;
}

void Nothing() {}
void WaitForSignals() {
  for (;;) {
    pause();
  }
}

// Registers action c, which raises another terminating signal and only then
// writes its letter: a second signal during the actions.
void AddActionThatRaises(int signal) {
  static Witness c{actionsPipe, 'c'};
  static int raised = 0;
  raised = signal;
  const auto raiseThenWrite = [](void* context) {
    std::raise(raised);
    // cppcheck-suppress unreachableCode ; raise() returns while the signal waits
    WriteLetter(context);
  };
  if (!AddTerminationAction(raiseThenWrite, &c)) {
    _exit(97);
  }
}

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalTest, RunsTheActionsLastFirstThenEndsWithTheSignal) {
  const int signal = GetParam().signal;
  const Outcome outcome =
      RunChild(Nothing, WaitForSignals, [signal](pid_t child) { kill(child, signal); });
  EXPECT_EQ(outcome.ending, Signalled(signal));
  EXPECT_EQ(outcome.ran, "ba");
}

// The other terminating signals wait while the handler runs the actions, so
// that none of them cuts an action short (a port half put back). Action c,
// registered first, runs last.
TEST_P(TerminationSignalTest, ASecondSignalWaitsUntilTheActionsAreDone) {
  const int signal = GetParam().signal;
  const int second = AnotherSignal(signal);
  const Outcome outcome = RunChild([second] { AddActionThatRaises(second); }, WaitForSignals,
                                   [signal](pid_t child) { kill(child, signal); });
  EXPECT_EQ(outcome.ending, Signalled(signal));
  EXPECT_EQ(outcome.ran, "bac");
}

// The hold is taken before the child says it is ready; the signal that comes
// while it lasts is seen waiting ('w'), and ends the process once the hold is
// given back.
TEST_P(TerminationSignalTest, ASignalDuringAHoldWaitsUntilItEnds) {
  const int signal = GetParam().signal;
  static std::optional<TerminationHold> hold;
  const Outcome outcome = RunChild(
      [] {
        hold.emplace();
        if (TerminationWaiting()) {
          _exit(94);
        }
      },
      [] {
        constexpr int kPatienceMilliseconds = 10000;
        for (int waited = 0; !TerminationWaiting() && waited < kPatienceMilliseconds; ++waited) {
          const timespec aMillisecond{0, 1000L * 1000};
          nanosleep(&aMillisecond, nullptr);
        }
        static_cast<void>(write(actionsPipe, TerminationWaiting() ? "w" : "n", 1));
        hold.reset();
      },
      [signal](pid_t child) { kill(child, signal); });
  EXPECT_EQ(outcome.ending, Signalled(signal));
  EXPECT_EQ(outcome.ran, "wba");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest, ::testing::ValuesIn(kTerminatingSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& c) {
                           return std::string(c.param.name);
                         });

TEST(TerminationTest, RunsTheActionsOnceAtANormalExit) {
  const Outcome outcome = RunChild(
      Nothing, [] { std::exit(3); }, [](pid_t) {});
  EXPECT_EQ(outcome.ending, Exited(3));
  EXPECT_EQ(outcome.ran, "ba");
}

// nohup and background jobs start a program with some signals ignored.
TEST(TerminationTest, ASignalIgnoredAtStartStaysIgnored) {
  const Outcome outcome = RunChild([] { std::signal(SIGHUP, SIG_IGN); }, WaitForSignals,
                                   [](pid_t child) {
                                     kill(child, SIGHUP);
                                     kill(child, SIGTERM);
                                   });
  EXPECT_EQ(outcome.ending, Signalled(SIGTERM));
  EXPECT_EQ(outcome.ran, "ba");
}

// A profiler's SIGPROF, say: a handler that was there first keeps the signal.
TEST(TerminationTest, ASignalHandledAtStartStaysWithItsHandler) {
  const Outcome outcome = RunChild(
      [] {
        std::signal(SIGUSR1, [](int) {
          static_cast<void>(write(actionsPipe, "u", 1));
          _exit(7);
        });
      },
      WaitForSignals, [](pid_t child) { kill(child, SIGUSR1); });
  EXPECT_EQ(outcome.ending, Exited(7));
  EXPECT_EQ(outcome.ran, "u");
}

// A signal that comes while the exit runs the actions (here raised by the
// action registered last, which then writes its letter) waits until that
// action is done; the others then run, each once, and the signal ends the
// process.
TEST(TerminationTest, ASignalDuringTheExitLetsTheActionFinishAndRunsTheRestOnce) {
  const Outcome outcome = RunChild(
      Nothing,
      [] {
        AddActionThatRaises(SIGTERM);
        std::exit(0);
      },
      [](pid_t) {});
  EXPECT_EQ(outcome.ending, Signalled(SIGTERM));
  EXPECT_EQ(outcome.ran, "cba");
}

TEST(TerminationTest, AFullTableRefusesAnother) {
  const Outcome outcome = RunChild(
      Nothing,
      [] {
        static std::array<Witness, kMaxTerminationActions - 2> fillers{};
        for (Witness& filler : fillers) {
          if (!AddTerminationAction([](void*) {}, &filler)) {
            _exit(96);
          }
        }
        static Witness extra{-1, 'e'};
        std::exit(AddTerminationAction(WriteLetter, &extra) ? 95 : 0);
      },
      [](pid_t) {});
  EXPECT_EQ(outcome.ending, Exited(0));
  EXPECT_EQ(outcome.ran, "ba");
}

}  // namespace
