// The progress line over an output that the test puts in place of standard
// error: each update rewrites the text in place, a shorter one blanks the
// rest, and erasing leaves the screen as it was; nothing is written where it
// would not be seen.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "progress/progress_line.h"
#include "tests/support/screen.h"

namespace {

std::string written;
bool seen = true;

class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    written.clear();
    seen = true;
    UseProgressOutput({[] { return seen; }, [](std::string_view text) { written += text; }});
  }
  void TearDown() override {
    EraseProgress();
    UseProgressOutput(StandardErrorProgress());
  }
};

std::string Back(std::size_t count) {
  return std::string(count, '\b');
}

TEST_F(ProgressLineTest, RewritesInPlaceAndErasesWhatItShowed) {
  ShowProgress("Fill", 0, 128);
  EXPECT_EQ(written, " Fill 0/128");
  written.clear();
  ShowProgress("Fill", 64, 128);
  EXPECT_EQ(written, Back(11) + " Fill 64/128");
  written.clear();
  ShowProgress("Load", 9, 10);
  EXPECT_EQ(written, Back(12) + " Load 9/10" + "  " + Back(2));
  written.clear();
  EraseProgress();
  EXPECT_EQ(written, Back(10) + std::string(10, ' ') + Back(10));
  written.clear();
  EraseProgress();
  EXPECT_EQ(written, "");
}

TEST_F(ProgressLineTest, LeavesTheScreenAsItWas) {
  const std::string before = "Data for polution (hex):";
  written = before;
  for (unsigned done = 0; done <= 128; done += 32) {
    ShowProgress("Fill", done, 128);
  }
  EXPECT_EQ(harness::Screen(written), "Data for polution (hex): Fill 128/128\n");
  EraseProgress();
  EXPECT_EQ(harness::Screen(written), harness::Screen(before));
}

TEST_F(ProgressLineTest, WritesNothingWhereItIsNotSeen) {
  seen = false;
  ShowProgress("Fill", 1, 128);
  EraseProgress();
  EXPECT_EQ(written, "");
}

}  // namespace
