// The real program on a virtual desktop with a window manager (openbox, or
// icewm for the title bars) and a notification area: minimising, maximising,
// the boxes each title bar shows, where the mirror dialog opens and what the
// status line shows while the program quits.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace {

using testsupport::ReadFileBytes;

class DesktopOnAScreen : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool", "import", "xwininfo", "xprop", "unshare"}) {
      if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) {
        GTEST_SKIP() << tool << " is not installed (deps.sh test installs it)";
      }
    }
  }

  // Runs tests/e2e/SCRIPT in a network namespace of its own; gives its
  // output folder, kept in the build folder for a person to look at.
  std::string Run(const std::string& script) {
    std::string out = std::filesystem::path(BRIMFELL_BINARY).parent_path().string() + "/" + script + ".out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    // A runtime folder of its own: another test's instance must not be taken
    // for this one's first.
    std::string command = "XDG_RUNTIME_DIR=" + runtime_.path() + " XDG_CONFIG_HOME=" + config_.path() +
                          " unshare -rn sh " + BRIMFELL_SOURCE_DIR + "/tests/e2e/" + script + " " + BRIMFELL_BINARY +
                          " " + out;
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
  }

  testsupport::ScratchFolder config_, runtime_;
};

TEST_F(DesktopOnAScreen, MinimisingTenTimesHidesTheWindowEachTime) {
  std::string out = Run("minimise_check.sh");
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/state_warnings"), "0\n") << ReadFileBytes(out + "/stderr");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n");
}

TEST_F(DesktopOnAScreen, NoMaximisingTheMirrorDialogOverItsOwnerAndTheQuitTextSeen) {
  std::string out = Run("dialogs_check.sh");
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n");
}

// openbox draws a maximise box on every window, one that does nothing where
// it allows no maximising; so the boxes are counted under a manager that
// draws only the boxes a window asks for.
TEST_F(DesktopOnAScreen, TitleBarsShowOnlyTheBoxesTheTemplatesName) {
  if (std::system("command -v icewm >/dev/null") != 0) GTEST_SKIP() << "icewm is not installed (deps.sh test installs it)";
  std::string out = Run("title_buttons_check.sh");
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "") << ReadFileBytes(out + "/boxes");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n");
}

}  // namespace
