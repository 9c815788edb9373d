#include "image/replacement_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "process/termination.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;

// The new content is the shorter, so that a file written in place shows
// whether it was cut after it.
const std::string kOldContent = "the old content\n";
const std::string kNewContent = "new\n";
// Neither a new file's nor a private one's.
constexpr fs::perms kOddPermissions =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;

// All that fd gives from where it stands to its end.
std::string ReadToEnd(int fd) {
  std::string text;
  std::array<char, 512> block{};
  ssize_t size = 0;
  while ((size = read(fd, block.data(), block.size())) > 0) {
    text.append(block.data(), static_cast<std::size_t>(size));
  }
  return text;
}

// Every name below directory, relative to it.
std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
    names.insert(entry.path().lexically_relative(directory).string());
  }
  return names;
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/owmem-replacement-XXXXXX";
    directory = mkdtemp(pattern);
    // Open to other users, whom some tests are.
    fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    target = directory / "image.txt";
    std::ofstream(target, std::ios::binary) << kOldContent;
  }
  // A directory that a test made read-only would keep its files. A link is
  // not followed: the system may refuse to.
  void TearDown() override {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
      if (!entry.is_symlink() && entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    fs::remove_all(directory);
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

struct User {
  uid_t uid;
  gid_t gid;
};

// The unprivileged user that root becomes where a test needs one.
std::optional<User> Nobody() {
  const passwd* entry = getpwnam("nobody");
  if (entry == nullptr) {
    return std::nullopt;
  }
  return User{entry->pw_uid, entry->pw_gid};
}

// A process that changed its user loses its /proc/self to root unless it
// asks to keep it, and the /dev/fd links are there.
bool Become(const User& user) {
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0 && prctl(PR_SET_DUMPABLE, 1) == 0;
}

// What body returns, run in a child process as user (else as this process's).
std::string InChildAs(const std::optional<User>& user, const std::function<std::string()>& body) {
  std::array<int, 2> report{};
  if (pipe(report.data()) != 0) {
    return "no pipe";
  }
  const int status = InChild([&] {
    close(report[0]);
    const std::string outcome = !user || Become(*user) ? body() : "could not become the user";
    static_cast<void>(write(report[1], outcome.data(), outcome.size()));
  });
  close(report[1]);
  std::string outcome = ReadToEnd(report[0]);
  close(report[0]);
  return WIFEXITED(status) ? outcome : "the child ended by signal " + std::to_string(status);
}

const char* PlacementName(ReplacementFile::Placement placement) {
  switch (placement) {
    case ReplacementFile::Placement::kReplaced:
      return "replaced";
    case ReplacementFile::Placement::kInPlace:
      return "in place";
    case ReplacementFile::Placement::kStreamed:
      return "streamed";
  }
  return "unknown";
}

// Saves the new content to name: where it went, else the system's text for
// the failure. unchanged, where given, tells whether the file still holds its
// old content once the new is written and not yet committed.
std::string Save(const std::string& name, const std::function<bool()>& unchanged = {},
                 const FileSystemCalls& calls = SystemFileCalls()) {
  ReplacementFile file(name, calls);
  if (file.Stream() == nullptr) {
    return file.Error().message();
  }
  std::fputs(kNewContent.c_str(), file.Stream());
  if (unchanged && !unchanged()) {
    return "changed before Commit";
  }
  const std::error_code error = file.Commit();
  return error ? error.message() : PlacementName(file.Where());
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
  const std::set<std::string> whileWritten = Entries(directory);
  ASSERT_EQ(whileWritten.size(), 2u) << "the new file is there while it is written";
  EXPECT_EQ(fs::status(directory / *whileWritten.begin()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write)
      << "a file that replaces another stays private until it is complete";
  kill(child, GetParam().signal);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  EXPECT_EQ(ReadFile(target), kOldContent);
  EXPECT_EQ(Entries(directory), std::set<std::string>{"image.txt"});
}

// One that something held off meanwhile waits when the new file is to take
// the place: the place is not taken, and the signal ends the process once it
// is let through.
TEST_P(ReplacementFileSignalTest, ASignalWaitingAtTheCommitLeavesTheTargetAndEndsTheRun) {
  std::array<int, 2> report{};
  ASSERT_EQ(pipe(report.data()), 0);
  const int status = InChild([&] {
    close(report[0]);
    ReplacementFile file(target.string());
    std::fputs(kNewContent.c_str(), file.Stream());
    std::optional<TerminationHold> hold(std::in_place);
    raise(GetParam().signal);
    const std::string outcome = file.Commit().message();
    static_cast<void>(write(report[1], outcome.data(), outcome.size()));
    hold.reset();
  });
  close(report[1]);
  const std::string outcome = ReadToEnd(report[0]);
  close(report[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  EXPECT_EQ(outcome, "Interrupted system call");
  EXPECT_EQ(ReadFile(target), kOldContent);
  EXPECT_EQ(Entries(directory), std::set<std::string>{"image.txt"});
}

INSTANTIATE_TEST_SUITE_P(Signals, ReplacementFileSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& c) {
                           return std::string(c.param.name);
                         });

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
  EXPECT_EQ(Entries(directory), (std::set<std::string>{"image.txt", "image.txt/inside"}));
}

// The flush to the disk fails as a failing disk makes it fail.
FileSystemCalls WithFailingFlush() {
  FileSystemCalls calls = SystemFileCalls();
  calls.flushToDisk = [](std::FILE*) {
    errno = EIO;
    return -1;
  };
  return calls;
}

TEST_F(ReplacementFileTest, TheNewFileReachesTheDiskBeforeItTakesThePlace) {
  struct stat flushed {};
  std::string targetWhenFlushed;
  FileSystemCalls calls = SystemFileCalls();
  calls.flushToDisk = [&, flush = calls.flushToDisk](std::FILE* stream) {
    fstat(fileno(stream), &flushed);
    targetWhenFlushed = ReadFile(target);
    return flush(stream);
  };
  fs::permissions(target, kOddPermissions);
  EXPECT_EQ(Save(target.string(), {}, calls), "replaced");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(flushed.st_ino, after.st_ino) << "the file that took the place was flushed";
  EXPECT_EQ(flushed.st_size, static_cast<off_t>(kNewContent.size())) << "once complete";
  EXPECT_EQ(flushed.st_mode & 07777, static_cast<mode_t>(kOddPermissions)) << "with its mode";
  EXPECT_EQ(targetWhenFlushed, kOldContent) << "before it took the place";
}

// The system's flush goes to the disk, not only out of the stream's buffer:
// a pipe, which has no disk behind it, refuses it.
TEST(SystemFileCallsTest, TheFlushToDiskAsksTheSystemForTheDisk) {
  std::array<int, 2> ends{};
  ASSERT_EQ(pipe(ends.data()), 0);
  std::FILE* writer = fdopen(ends[1], "wb");
  ASSERT_NE(writer, nullptr);
  errno = 0;
  EXPECT_NE(SystemFileCalls().flushToDisk(writer), 0);
  EXPECT_EQ(errno, EINVAL);
  std::fclose(writer);
  close(ends[0]);
}

struct FailedFlushCase {
  const char* name;
  bool secondName;          // a hard link keeps the file in place
  const std::string* left;  // what the target holds afterwards
};

void PrintTo(const FailedFlushCase& c, std::ostream* os) {
  *os << c.name;
}

class FailedFlushTest : public ReplacementFileTest,
                        public ::testing::WithParamInterface<FailedFlushCase> {};

// A new file that may not be on the disk never takes the place; a file
// written in place already holds the new content, but the failure is told.
TEST_P(FailedFlushTest, IsAFailedSave) {
  std::set<std::string> entries{"image.txt"};
  if (GetParam().secondName) {
    fs::create_hard_link(target, directory / "other-name.txt");
    entries.insert("other-name.txt");
  }
  EXPECT_EQ(Save(target.string(), {}, WithFailingFlush()), "Input/output error");
  EXPECT_EQ(ReadFile(target), *GetParam().left);
  EXPECT_EQ(Entries(directory), entries);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, FailedFlushTest,
    ::testing::Values(FailedFlushCase{"Replacing", false, &kOldContent},
                      FailedFlushCase{"InPlace", true, &kNewContent}),
    [](const ::testing::TestParamInfo<FailedFlushCase>& c) { return std::string(c.param.name); });

// The files of one case of the table below, made in the test's directory.
// The saver is nobody when the tests run as root (who may write anything),
// else the user who runs them.
class Scene {
 public:
  // The directory is the saver's.
  Scene(fs::path directory, std::optional<User> saver)
      : directory_(std::move(directory)), saver_(saver) {
    GiveToSaver(directory_);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene() {
    for (const int fd : descriptors_) {
      close(fd);
    }
  }

  const fs::path& Directory() const { return directory_; }
  // A file with the old content and these permission bits, the saver's own.
  fs::path OwnFile(const fs::path& path, fs::perms permissions) const {
    std::ofstream(path, std::ios::binary) << kOldContent;
    fs::permissions(path, permissions);
    GiveToSaver(path);
    return path;
  }
  void GiveToSaver(const fs::path& path) const {
    if (saver_) {
      lchown(path.c_str(), saver_->uid, saver_->gid);
    }
  }
  void GiveToSaver(int fd) const {
    if (saver_) {
      fchown(fd, saver_->uid, saver_->gid);
    }
  }
  // A descriptor that the test keeps open until its end.
  int Keep(int fd) {
    descriptors_.push_back(fd);
    return fd;
  }

  // What the saved file or pipe holds afterwards, when not what its name reads.
  std::function<std::string()> content;

 private:
  fs::path directory_;
  std::optional<User> saver_;
  std::vector<int> descriptors_;
};

constexpr fs::perms kReadWrite =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

struct PlacementCase {
  const char* name;
  std::function<std::string(Scene&)> setUp;  // the name to save to
  bool regularFile;                          // else a pipe, whose content is read once
  bool needsAnotherUser;                     // whose file the saver writes: run as root only
  const char* outcome;                       // where Save put it, or its failure
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
  *os << c.name;
}

class PlacementTest : public ReplacementFileTest,
                      public ::testing::WithParamInterface<PlacementCase> {};

// Whatever the way, a file is never emptied first: until Commit it holds its
// old content, and afterwards exactly the new. Written in place, it is the
// same file (inode); replaced, it is a new one. No new file is left behind.
TEST_P(PlacementTest, WritesWhereTheFileCanBeWritten) {
  const PlacementCase& c = GetParam();
  const bool root = geteuid() == 0;
  if (c.needsAnotherUser && !root) {
    GTEST_SKIP() << "needs a file of another user: runs as root";
  }
  const std::optional<User> saver = root ? Nobody() : std::nullopt;
  if (root && !saver) {
    GTEST_SKIP() << "no user nobody";
  }
  Scene scene(directory, saver);
  const std::string name = c.setUp(scene);
  if (!scene.content) {
    scene.content = [&name] { return ReadFile(name); };
  }
  const std::set<std::string> entries = Entries(directory);
  struct stat before {};
  ASSERT_TRUE(!c.regularFile || stat(name.c_str(), &before) == 0);

  const std::string outcome = InChildAs(saver, [&] {
    return c.regularFile ? Save(name, [&scene] { return scene.content() == kOldContent; })
                         : Save(name);
  });
  EXPECT_EQ(outcome, c.outcome);
  const bool saved = outcome == "replaced" || outcome == "in place" || outcome == "streamed";
  if (saved || c.regularFile) {
    EXPECT_EQ(scene.content(), saved ? kNewContent : kOldContent);
  }
  if (c.regularFile) {
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, outcome != "replaced") << "the same file";
  }
  EXPECT_EQ(Entries(directory), entries);
}

std::string AFileOfItsOwn(const Scene& scene) {
  return scene.OwnFile(scene.Directory() / "mine.txt", kReadWrite).string();
}

// Though the directory would let a new file take its place.
std::string AFileThatMayNotBeWritten(const Scene& scene) {
  fs::create_directory(scene.Directory() / "mine");
  fs::permissions(scene.Directory() / "mine", fs::perms::all);
  return scene.OwnFile(scene.Directory() / "mine" / "image.txt", fs::perms::owner_read).string();
}

// The file it names is replaced, and the link stays a link.
std::string ALinkToAFile(Scene& scene) {
  const fs::path file = scene.OwnFile(scene.Directory() / "mine.txt", kReadWrite);
  fs::create_symlink("mine.txt", scene.Directory() / "link");
  scene.content = [file] { return ReadFile(file); };
  return (scene.Directory() / "link").string();
}

// Its other name sees the new content too.
std::string AFileOfTwoNames(Scene& scene) {
  const fs::path file = scene.OwnFile(scene.Directory() / "mine.txt", kReadWrite);
  fs::create_hard_link(file, scene.Directory() / "other-name.txt");
  scene.content = [&scene] { return ReadFile(scene.Directory() / "other-name.txt"); };
  return file.string();
}

std::string AFileInADirectoryThatMayNotBeWritten(const Scene& scene) {
  const fs::path locked = scene.Directory() / "locked";
  fs::create_directory(locked);
  const fs::path file = scene.OwnFile(locked / "image.txt", kReadWrite);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  scene.GiveToSaver(locked);
  return file.string();
}

// A sticky directory lets no one but its owner replace a file of another.
std::string AnotherUsersFileInAStickyDirectory(const Scene& scene) {
  const fs::path shared = scene.Directory() / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path file = shared / "theirs.txt";
  std::ofstream(file, std::ios::binary) << kOldContent;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read |
                            fs::perms::others_write);
  return file.string();
}

// What the reader of a pipe gets, once every writer is gone.
std::string AFifoThatIsRead(Scene& scene) {
  const fs::path fifo = scene.Directory() / "fifo";
  mkfifo(fifo.c_str(), 0600);
  scene.GiveToSaver(fifo);
  const int reader = scene.Keep(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  scene.content = [reader] { return ReadToEnd(reader); };
  return fifo.string();
}

// Refused at once: a reader may never come.
std::string AFifoThatNobodyReads(const Scene& scene) {
  const fs::path fifo = scene.Directory() / "fifo";
  mkfifo(fifo.c_str(), 0600);
  scene.GiveToSaver(fifo);
  return fifo.string();
}

// A link that only the system can follow, as /dev/stdout is.
std::string APipeByItsDescriptorsLink(Scene& scene) {
  std::array<int, 2> ends{};
  static_cast<void>(pipe(ends.data()));
  const int reader = scene.Keep(ends[0]);
  const int writer = ends[1];
  scene.GiveToSaver(writer);
  scene.content = [reader, writer] {
    close(writer);
    return ReadToEnd(reader);
  };
  return "/dev/fd/" + std::to_string(writer);
}

// The link's text names a file that is gone: only the system can follow it.
std::string ARemovedFileByItsDescriptorsLink(Scene& scene) {
  const fs::path file = scene.OwnFile(scene.Directory() / "removed.txt", kReadWrite);
  const int fd = scene.Keep(open(file.c_str(), O_RDONLY));
  fs::remove(file);
  scene.content = [fd] {
    lseek(fd, 0, SEEK_SET);
    return ReadToEnd(fd);
  };
  return "/dev/fd/" + std::to_string(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PlacementTest,
    ::testing::Values(PlacementCase{"AFileOfItsOwn", AFileOfItsOwn, true, false, "replaced"},
                      PlacementCase{"AFileThatMayNotBeWritten", AFileThatMayNotBeWritten, true,
                                    false, "Permission denied"},
                      PlacementCase{"ALinkToAFile", ALinkToAFile, true, false, "replaced"},
                      PlacementCase{"AFileOfTwoNames", AFileOfTwoNames, true, false, "in place"},
                      PlacementCase{"AFileInADirectoryThatMayNotBeWritten",
                                    AFileInADirectoryThatMayNotBeWritten, true, false, "in place"},
                      PlacementCase{"AnotherUsersFileInAStickyDirectory",
                                    AnotherUsersFileInAStickyDirectory, true, true, "in place"},
                      PlacementCase{"AFifoThatIsRead", AFifoThatIsRead, false, false, "streamed"},
                      PlacementCase{"AFifoThatNobodyReads", AFifoThatNobodyReads, false, false,
                                    "No such device or address"},
                      PlacementCase{"APipeByItsDescriptorsLink", APipeByItsDescriptorsLink, false,
                                    false, "streamed"},
                      PlacementCase{"ARemovedFileByItsDescriptorsLink",
                                    ARemovedFileByItsDescriptorsLink, true, false, "in place"}),
    [](const ::testing::TestParamInfo<PlacementCase>& c) { return std::string(c.param.name); });

enum class Who { kRoot, kNobody };

struct OwnershipCase {
  const char* name;
  Who fileOwner;
  Who fileGroup;
  mode_t mode;
  Who saver;
  const char* outcome;  // where Save put the content
};

void PrintTo(const OwnershipCase& c, std::ostream* os) {
  *os << c.name;
}

class OwnershipTest : public ReplacementFileTest,
                      public ::testing::WithParamInterface<OwnershipCase> {};

// Only root may give a file away, so the cases need root. A saver who may not
// give the new file the old one's owner and group writes the old one in place.
TEST_P(OwnershipTest, TheFileKeepsItsOwnerGroupAndMode) {
  const OwnershipCase& c = GetParam();
  const std::optional<User> nobody = Nobody();
  if (geteuid() != 0 || !nobody) {
    GTEST_SKIP() << "runs as root, with a user nobody";
  }
  const auto uid = [&nobody](Who who) { return who == Who::kNobody ? nobody->uid : 0; };
  const auto gid = [&nobody](Who who) { return who == Who::kNobody ? nobody->gid : 0; };
  fs::permissions(directory, fs::perms::all);  // the saver may make the new file
  ASSERT_EQ(chown(target.c_str(), uid(c.fileOwner), gid(c.fileGroup)), 0);
  ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);

  const std::string outcome = InChildAs(c.saver == Who::kNobody ? nobody : std::nullopt,
                                        [this] { return Save(target.string()); });
  EXPECT_EQ(outcome, c.outcome);
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino == before.st_ino, outcome == "in place");
  EXPECT_EQ(after.st_uid, uid(c.fileOwner));
  EXPECT_EQ(after.st_gid, gid(c.fileGroup));
  EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
  EXPECT_EQ(ReadFile(target), kNewContent);
  EXPECT_EQ(Entries(directory), std::set<std::string>{"image.txt"});
}

constexpr Who kRoot = Who::kRoot;
constexpr Who kNobody = Who::kNobody;

// Written in place by a user without privilege, a file loses its set-user-ID
// bit to the system itself, so the cases written in place have none.
INSTANTIATE_TEST_SUITE_P(
    Owners, OwnershipTest,
    ::testing::Values(
        OwnershipCase{"NobodysSetIdFileSavedByRoot", kNobody, kNobody, 06755, kRoot, "replaced"},
        OwnershipCase{"NobodysPrivateFileSavedByRoot", kNobody, kNobody, 0600, kRoot, "replaced"},
        OwnershipCase{"NobodysSetIdFileSavedByNobody", kNobody, kNobody, 06755, kNobody,
                      "replaced"},
        OwnershipCase{"RootsFileSavedByNobody", kRoot, kRoot, 0666, kNobody, "in place"},
        OwnershipCase{"NobodysFileOfRootsGroupSavedByNobody", kNobody, kRoot, 0664, kNobody,
                      "in place"}),
    [](const ::testing::TestParamInfo<OwnershipCase>& c) { return std::string(c.param.name); });

// A pipe that is read slowly holds a write up as usual.
TEST_F(ReplacementFileTest, AStreamOnAPipeWaitsForItsReader) {
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    const ReplacementFile file(fifo.string());
    ASSERT_NE(file.Stream(), nullptr);
    EXPECT_EQ(fcntl(fileno(file.Stream()), F_GETFL) & O_NONBLOCK, 0);
  }
  close(reader);
}

// The lookup refuses the name as Linux refuses to follow a protected link.
FileSystemCalls WithRefusedLookUp() {
  FileSystemCalls calls = SystemFileCalls();
  calls.lookUp = [](const std::string&, std::error_code& error) {
    error = std::make_error_code(std::errc::permission_denied);
    return fs::file_status(fs::file_type::none);
  };
  return calls;
}

// Whether this system refuses to follow a link in a sticky directory that
// everyone may write, for anyone but the link's owner or the directory's.
bool LinksAreProtected() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  return setting >> value && value != 0;
}

struct RefusedLinkCase {
  const char* name;
  bool linkedFileExists;
  bool byTheSystem;  // else the refusal is injected
};

void PrintTo(const RefusedLinkCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedLinkTest : public ReplacementFileTest,
                        public ::testing::WithParamInterface<RefusedLinkCase> {};

// Another user's link in a sticky directory that everyone may write, as /tmp
// is, to a private file or to where none is yet: nothing is written.
TEST_P(RefusedLinkTest, NothingIsWrittenThroughALinkTheSystemWillNotFollow) {
  const RefusedLinkCase& c = GetParam();
  const std::optional<User> nobody = Nobody();
  if (c.byTheSystem && (geteuid() != 0 || !nobody || !LinksAreProtected())) {
    GTEST_SKIP() << "runs as root, with a user nobody, where links are protected";
  }
  const fs::path shared = directory / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path linked = directory / "private.txt";
  fs::remove(target);
  if (c.linkedFileExists) {
    std::ofstream(linked, std::ios::binary) << kOldContent;
    fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write);
  }
  const fs::path link = shared / "link";
  fs::create_symlink(linked, link);
  if (c.byTheSystem) {
    ASSERT_EQ(lchown(link.c_str(), nobody->uid, nobody->gid), 0);
  }
  const std::set<std::string> entries = Entries(directory);

  EXPECT_EQ(Save(link.string(), {}, c.byTheSystem ? SystemFileCalls() : WithRefusedLookUp()),
            "Permission denied");
  EXPECT_EQ(Entries(directory), entries);
  if (c.linkedFileExists) {
    EXPECT_EQ(ReadFile(linked), kOldContent);
    EXPECT_EQ(fs::status(linked).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, RefusedLinkTest,
    ::testing::Values(RefusedLinkCase{"ToAFile", true, false},
                      RefusedLinkCase{"ToNothingYet", false, false},
                      RefusedLinkCase{"ToAFileRefusedByTheSystem", true, true},
                      RefusedLinkCase{"ToNothingYetRefusedByTheSystem", false, true}),
    [](const ::testing::TestParamInfo<RefusedLinkCase>& c) { return std::string(c.param.name); });

using AttributeMap = std::map<std::string, std::string>;

// Every extended attribute of the file, by its name.
AttributeMap AttributesOf(const fs::path& path) {
  std::array<char, 4096> names{};
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  AttributeMap attributes;
  for (ssize_t start = 0; start < size;) {
    const std::string name = names.data() + start;
    std::array<char, 4096> value{};
    const ssize_t length = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    attributes[name] = std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    start += static_cast<ssize_t>(name.size()) + 1;
  }
  return attributes;
}

void AppendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
  for (int byte = 0; byte < size; ++byte) {
    bytes.push_back(static_cast<char>((value >> (8 * byte)) & 0xFFu));
  }
}

// An access control list as Linux keeps it in its attribute: a version, then
// each entry's tag, permissions and id, by tag. It grants one more user
// reading and writing; the group reads only, while the mask, which the mode's
// group bits show, lets the group entries write.
std::string AccessControlList() {
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  constexpr std::uint32_t kAnotherUser = 4242;
  struct Entry {
    std::uint32_t tag;
    std::uint32_t permissions;
    std::uint32_t id;
  };
  const std::array<Entry, 5> entries{{{0x01, 6, kNoId},  // the owner
                                      {0x02, 6, kAnotherUser},
                                      {0x04, 4, kNoId},  // the owning group
                                      {0x10, 6, kNoId},  // the mask
                                      {0x20, 4, kNoId}}};  // others
  std::string bytes;
  AppendLittleEndian(bytes, kVersion, 4);
  for (const Entry& entry : entries) {
    AppendLittleEndian(bytes, entry.tag, 2);
    AppendLittleEndian(bytes, entry.permissions, 2);
    AppendLittleEndian(bytes, entry.id, 4);
  }
  return bytes;
}

constexpr const char* kAccessListName = "system.posix_acl_access";
constexpr const char* kUserAttributeName = "user.owmem.test";

// False where the file system takes no such attribute (a tmpfs without user
// attributes, one mounted without access lists).
bool SetAttribute(const fs::path& path, const char* name, const std::string& value) {
  if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) {
    return true;
  }
  EXPECT_EQ(errno, ENOTSUP) << name;
  return false;
}

// The target has a user's attribute and an access control list; false
// where its file system takes either not.
bool GiveTargetAttributes(const fs::path& target) {
  return SetAttribute(target, kUserAttributeName, "kept") &&
         SetAttribute(target, kAccessListName, AccessControlList());
}

TEST_F(ReplacementFileTest, TheNewFileTakesOverTheExtendedAttributesAfterTheMode) {
  if (!GiveTargetAttributes(target)) {
    GTEST_SKIP() << "the file system of " << directory << " takes no user attributes or lists";
  }
  const AttributeMap before = AttributesOf(target);
  ASSERT_EQ(before.count(kAccessListName), 1u);
  ASSERT_EQ(before.count(kUserAttributeName), 1u);
  const fs::perms mode = fs::status(target).permissions();
  ASSERT_EQ(mode & fs::perms::group_write, fs::perms::group_write) << "the mask";
  struct stat old {};
  ASSERT_EQ(stat(target.c_str(), &old), 0);

  EXPECT_EQ(Save(target.string()), "replaced");
  struct stat replaced {};
  ASSERT_EQ(stat(target.c_str(), &replaced), 0);
  EXPECT_NE(replaced.st_ino, old.st_ino);
  EXPECT_EQ(AttributesOf(target), before);
  EXPECT_EQ(fs::status(target).permissions(), mode);
  EXPECT_EQ(ReadFile(target), kNewContent);
}

// The system refuses the new file an owner or an attribute, as it refuses
// one who may not give them.
FileSystemCalls WithRefusedOwner() {
  FileSystemCalls calls = SystemFileCalls();
  calls.setOwner = [](int, unsigned long, unsigned long) {
    errno = EPERM;
    return -1;
  };
  return calls;
}

FileSystemCalls WithRefusedAttribute() {
  FileSystemCalls calls = SystemFileCalls();
  calls.setAttribute = [](int, const char*, const void*, std::size_t) {
    errno = EPERM;
    return -1;
  };
  return calls;
}

struct UncarriedCase {
  const char* name;
  FileSystemCalls (*calls)();
  bool withAttribute;  // the target has one
};

void PrintTo(const UncarriedCase& c, std::ostream* os) {
  *os << c.name;
}

class UncarriedTest : public ReplacementFileTest,
                      public ::testing::WithParamInterface<UncarriedCase> {};

TEST_P(UncarriedTest, AFileWhoseOwnershipCannotBeCarriedIsWrittenInPlace) {
  if (GetParam().withAttribute && !SetAttribute(target, kUserAttributeName, "kept")) {
    GTEST_SKIP() << "the file system of " << directory << " takes no user attributes";
  }
  fs::permissions(target, kOddPermissions);
  const AttributeMap before = AttributesOf(target);
  struct stat old {};
  ASSERT_EQ(stat(target.c_str(), &old), 0);

  EXPECT_EQ(Save(target.string(), {}, GetParam().calls()), "in place");
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, old.st_ino);
  EXPECT_EQ(after.st_uid, old.st_uid);
  EXPECT_EQ(after.st_gid, old.st_gid);
  EXPECT_EQ(after.st_mode, old.st_mode);
  EXPECT_EQ(AttributesOf(target), before);
  EXPECT_EQ(ReadFile(target), kNewContent);
  EXPECT_EQ(Entries(directory), std::set<std::string>{"image.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, UncarriedTest,
    ::testing::Values(UncarriedCase{"Owner", WithRefusedOwner, false},
                      UncarriedCase{"Attribute", WithRefusedAttribute, true}),
    [](const ::testing::TestParamInfo<UncarriedCase>& c) { return std::string(c.param.name); });

}  // namespace
