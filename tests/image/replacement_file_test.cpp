#include "image/replacement_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kOldContent = "the old content\n";

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owmem-replacement-XXXXXX";
    directory = mkdtemp(pattern);
    target = directory / "image.txt";
    std::ofstream(target, std::ios::binary) << kOldContent;
  }
  void TearDown() override { fs::remove_all(directory); }

  std::string TargetContent() const {
    std::ifstream file(target, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path directory;
  fs::path target;
};

// Runs body in a child process and waits for it to end; its waitpid status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplacementFileSignalTest : public ReplacementFileTest,
                                  public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ReplacementFileSignalTest, ASignalWhileWritingLeavesTheTargetAndRemovesTheNewFile) {
  std::array<int, 2> ready{};
  ASSERT_EQ(pipe(ready.data()), 0);
  const pid_t child = fork();
  if (child == 0) {
    const ReplacementFile file(target.string());
    std::fputs("part of the new", file.Stream());
    std::fflush(file.Stream());
    static_cast<void>(write(ready[1], "r", 1));
    for (;;) {
      pause();
    }
  }
  close(ready[1]);
  char mark = 0;
  ASSERT_EQ(read(ready[0], &mark, 1), 1);
  close(ready[0]);
  const std::set<std::string> whileWritten = Entries();
  ASSERT_EQ(whileWritten.size(), 2u) << "the new file is there while it is written";
  EXPECT_EQ(fs::status(directory / *whileWritten.begin()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write)
      << "a file that replaces another stays private until it is complete";
  kill(child, GetParam().signal);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  EXPECT_EQ(TargetContent(), kOldContent);
  EXPECT_EQ(Entries(), std::set<std::string>{"image.txt"});
}

INSTANTIATE_TEST_SUITE_P(Signals, ReplacementFileSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) {
                           return std::string(c.param.name);
                         });

// A file the user may not write is not replaced, though the directory would
// let a new file take its place. Root, who may write any file, tries as nobody.
TEST_F(ReplacementFileTest, AFileThatMayNotBeWrittenIsRefused) {
  constexpr uid_t kNobody = 65534;
  fs::permissions(directory, fs::perms::all);
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const int status = InChild([this] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(2);
    }
    const ReplacementFile file(target.string());
    _exit(file.Stream() == nullptr && file.Error() == std::errc::permission_denied ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TargetContent(), kOldContent);
  EXPECT_EQ(Entries(), std::set<std::string>{"image.txt"});
}

// The place cannot be taken when something else took it meanwhile.
TEST_F(ReplacementFileTest, AFailedCommitRemovesTheNewFile) {
  ReplacementFile file(target.string());
  ASSERT_NE(file.Stream(), nullptr);
  std::fputs("new", file.Stream());
  fs::remove(target);
  fs::create_directory(target);
  std::ofstream(target / "inside") << "x";
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(Entries(), std::set<std::string>{"image.txt"});
}

}  // namespace
