// Ctrl-C on Windows, whose console handler runs on a thread of its own while
// the program's thread goes on. Each case runs in a child process, this
// program started again with --child CASE FOLDER, in a console of its own, so
// that its Ctrl-C reaches nobody else. A child that finds a fault ends at once
// with a status of its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
//
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

#include "image/replacement_file.h"
#include "process/termination.h"
#include "tests/support/temporary_files.h"

namespace {

namespace fs = std::filesystem;

// What the C runtime's default action for SIGINT exits with.
constexpr DWORD kCtrlCStatus = 3;
constexpr DWORD kChildPatienceMilliseconds = 60000;
constexpr int kCtrlCPatienceMilliseconds = 10000;
// Long enough for a second Ctrl-C's handler to have ended the process, had
// it taken the default action.
constexpr DWORD kSecondCtrlCMilliseconds = 500;

const std::string kOldContent = "the old content\n";
const char* const kTarget = "image.txt";

// A fault that the child found: it ends at once, before any Ctrl-C's handler.
[[noreturn]] void Fail(int status) {
  _exit(status);
}

void PressCtrlC() {
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
    Fail(90);
  }
}

// Until the handler has begun and waits.
void AwaitCtrlC() {
  for (int waited = 0; !TerminationWaiting(); ++waited) {
    if (waited == kCtrlCPatienceMilliseconds) {
      Fail(91);
    }
    Sleep(1);
  }
}

// A Save under way when Ctrl-C comes, and a second Ctrl-C while the first
// waits; the Save goes on to its commit, which leaves the target as it was.
void SaveUnderWay(const fs::path& folder) {
  ReplacementFile file((folder / kTarget).string());
  if (file.Stream() == nullptr) {
    Fail(92);
  }
  std::fputs("part of the new", file.Stream());
  std::fflush(file.Stream());
  PressCtrlC();
  AwaitCtrlC();
  PressCtrlC();
  Sleep(kSecondCtrlCMilliseconds);
  std::fputs(" content\n", file.Stream());
  if (file.Commit() != std::errc::interrupted) {
    Fail(93);
  }
}

// The termination actions run on the handler's thread while the program's
// thread waits for input.
void Idle(const fs::path& folder) {
  static std::string mark;
  mark = (folder / "ran").string();
  if (!AddTerminationAction([](void*) { std::ofstream(mark) << "ran\n"; }, nullptr)) {
    Fail(94);
  }
  PressCtrlC();
  Sleep(kChildPatienceMilliseconds);
  Fail(95);
}

int RunChildCase(const std::string& name, const fs::path& folder) {
  if (name == "save") {
    SaveUnderWay(folder);
  } else if (name == "idle") {
    Idle(folder);
  } else {
    return 96;
  }
  // Only the Ctrl-C ends the child; its handler's thread does that once the
  // Save is over.
  Sleep(kChildPatienceMilliseconds);
  return 97;
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// The exit status of the child that runs the case on folder.
DWORD RunInConsoleOfItsOwn(const std::string& name, const fs::path& folder) {
  std::wstring command = L"\"" + ThisProgram() + L"\" --child " +
                         std::wstring(name.begin(), name.end()) + L" \"" + folder.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                     nullptr, &startup, &child) == 0) {
    ADD_FAILURE() << "the child could not be started: " << GetLastError();
    return 0;
  }
  DWORD status = 0;
  if (WaitForSingleObject(child.hProcess, kChildPatienceMilliseconds) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end";
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return status;
}

std::string Content(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

struct CtrlCCase {
  const char* name;
  std::set<std::string> entriesAfter;
};

void PrintTo(const CtrlCCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleCtrlCTest : public ::testing::TestWithParam<CtrlCCase> {};

TEST_P(ConsoleCtrlCTest, EndsWithCtrlCsStatusAndLeavesTheTargetAsItWas) {
  const ScratchDirectory folder;
  std::ofstream(folder.Path() / kTarget, std::ios::binary) << kOldContent;
  EXPECT_EQ(RunInConsoleOfItsOwn(GetParam().name, folder.Path()), kCtrlCStatus);
  EXPECT_EQ(Content(folder.Path() / kTarget), kOldContent);
  EXPECT_EQ(Entries(folder.Path()), GetParam().entriesAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleCtrlCTest,
                         ::testing::Values(CtrlCCase{"idle", {kTarget, "ran"}},
                                           CtrlCCase{"save", {kTarget}}),
                         [](const ::testing::TestParamInfo<CtrlCCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
  constexpr int kChildArguments = 4;
  if (argc == kChildArguments && std::string(argv[1]) == "--child") {
    return RunChildCase(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
