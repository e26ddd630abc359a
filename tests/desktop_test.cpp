// The real program on a virtual desktop with a window manager (openbox, or
// icewm for the title bars) and a notification area: minimising, maximising,
// the boxes each title bar shows, where the mirror dialog opens and what the
// status line shows while the program quits.
#include <gtest/gtest.h>
#include <string>

#include "tests/test_support.h"

namespace {

using testsupport::ReadFileBytes;

class DesktopOnAScreen : public ::testing::Test {
protected:
  void SetUp() override {
    std::string missing =
        testsupport::MissingTool({"Xvfb", "openbox", "trayer", "xdotool", "import", "xwininfo", "xprop", "unshare"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed (deps.sh test installs it)";
  }

  // Runs tests/e2e/SCRIPT; gives its output folder.
  std::string Run(const std::string& script) {
    int status = 0;
    std::string out = testsupport::RunDesktopScript(script, script + ".out", &status);
    EXPECT_EQ(status, 0);
    return out;
  }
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

// The addresses to give: a press on the IP field opens "Adresses", whose QR
// code in a screenshot reads as the first URL, that of the one LAN address.
TEST_F(DesktopOnAScreen, TheIpFieldOpensTheAddressesWhoseCodeReadsAsTheFirstUrl) {
  if (!testsupport::MissingTool({"zbarimg"}).empty())
    GTEST_SKIP() << "zbarimg is not installed (deps.sh test installs it)";
  std::string out = Run("addresses_check.sh");
  EXPECT_EQ(ReadFileBytes(out + "/network_failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/decoded"), "http://192.168.77.20/\n");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n") << ReadFileBytes(out + "/stderr");
}

// openbox draws a maximise box on every window, one that does nothing where
// it allows no maximising; so the boxes are counted under a manager that
// draws only the boxes a window asks for.
TEST_F(DesktopOnAScreen, TitleBarsShowOnlyTheBoxesTheTemplatesName) {
  if (!testsupport::MissingTool({"icewm"}).empty()) GTEST_SKIP() << "icewm is not installed (deps.sh test installs it)";
  std::string out = Run("title_buttons_check.sh");
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "") << ReadFileBytes(out + "/boxes");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n");
}

}  // namespace
