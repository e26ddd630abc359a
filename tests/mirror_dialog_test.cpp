// The mirror dialog driven through the user-interface layer on the offscreen
// platform: the button states of a run, cancel, the close box
// during a run, and the Total across two runs, against nginx on loopback.
#include "shell/mirror_dialog.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/served_folder.h"
#include "mirror/conditional_download.h"
#include "mirror/mirror_address.h"
#include "mirror/mirror_run.h"
#include "mirror/mirror_state.h"
#include "mirror/mirror_worker.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "shell/quit_sequence.h"
#include "tests/mirror_site.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"

namespace {

using brimfell::kMirrorCloseButton;
using brimfell::kMirrorProgressField;
using brimfell::kMirrorStartButton;
using brimfell::kMirrorTotalField;
using mirrorsite::Pattern;
using mirrorsite::Tree;

constexpr int kAddressField = brimfell::kMirrorAddressField;
// Upper bound in milliseconds for one wait on the event loop. The timed checks below use their
// own, tighter limits, so this one only stops a stuck run from hanging the suite.
constexpr int kWaitMs = 20000;

std::string Text(ui::DialogHandle dialog, int control) {
  char text[1024];
  ui::GetControlText(dialog, control, text, sizeof text);
  return text;
}

void Click(ui::DialogHandle dialog, int control) {
  // As a user's click: a disabled button ignores it.
  static_cast<QPushButton*>(dialog->Control(control))->click();
}

// Builds the text expected in the Total field: whole units of 1024 bytes, then hundredths cut off
// rather than rounded. For 2000 bytes, 2000 / 1024 gives 1, the remainder 976 * 100 / 1024 gives
// 95, and the text is "1.95 Ko".
std::string TotalText(int64_t total) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%02d Ko", static_cast<long long>(total / 1024),
                static_cast<int>(total % 1024 * 100 / 1024));
  return text;
}

class MirrorDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, yet TearDown still runs, so TearDown
    // has to cope with a run that was never started.
    ASSERT_TRUE(site_.nginx().Started()) << "nginx did not start";
    // Proxy settings inherited from the shell could send the loopback requests somewhere other
    // than nginx.
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) environment_.Unset(name);
    // Temporary files land in a folder of this test's own, which lets TearDown look for leftovers
    // without seeing those of other processes.
    environment_.Set("TMPDIR", temp_.path());
    brimfell::SetRootFolder(Root().c_str());
    std::filesystem::create_directory(Root());
    // "slow" comes before "later", so a run cancelled during slow/big.bin must leave no trace of
    // the second application.
    site_.Put("lodestan.tsl",
              "[applications]\n1=slow\n2=later\n[slow]\ndescription=Slow\npath=slow\n"
              "[later]\ndescription=Later\npath=later\n");
    // The two lists cover both forms of archive, deflated here and stored for "later". The small
    // a.bin precedes big.bin, which gives the cancel tests one finished file to find beside the
    // interrupted one.
    site_.PutArchive("slow", {{"a", "A", "first", "a.bin"}, {"big", "Big", "slow", "big.bin"}}, true);
    site_.Put("slow/a.bin", Pattern(1000, 3));
    site_.Put("slow/big.bin", Pattern(256 * 1024, 4));
    site_.PutArchive("later", {{"l", "L", "last", "l.bin"}}, false);
    site_.Put("later/l.bin", Pattern(3000, 5));
  }

  void TearDown() override {
    // A run left going by a failed test must end before its site does.
    testsupport::RunEventLoopUntil([] { return !brimfell::MirrorWorkerActive(); }, kWaitMs);
    // Ends a worker that outlasted the wait above. The served folder and the environment are
    // process-wide, so they are put back only after this join, when no run can still be using
    // them.
    brimfell::CancelAndJoinMirrorWorker();
    brimfell::SetRootFolder("");
    environment_.Restore();
    // These two checks apply to all tests of the fixture: no extracted list may stay in the
    // temporary folder, and no message box may have been shown, even by a cancelled run.
    EXPECT_EQ(testsupport::FilesMatching(temp_.path(), "brm"), std::vector<std::string>());
    EXPECT_TRUE(ui_.Boxes().empty());
  }

  // Opens a mirror dialog and runs steps inside its modal loop; the dialog
  // is closed with its close box afterwards if the steps left it open.
  void WithDialog(const std::function<void(ui::DialogHandle)>& steps) {
    ui::DialogHandle dialog = brimfell::CreateMirrorDialog(nullptr);
    bool done = false;
    QTimer::singleShot(0, dialog, [&] {
      steps(dialog);
      done = true;
      if (!dialog->Ended()) dialog->close();
    });
    brimfell::RunMirrorDialog(dialog);
    EXPECT_TRUE(done);
  }

  bool WaitFor(const std::function<bool()>& condition) { return testsupport::RunEventLoopUntil(condition, kWaitMs); }

  // Starts a run from the dialog and waits until its slow file is arriving.
  void StartAndWaitForTheSlowFile(ui::DialogHandle dialog) {
    site_.Throttle("slow/big.bin");
    ui::SetControlText(dialog, kAddressField, site_.Address().c_str());
    Click(dialog, kMirrorStartButton);
    std::string reading = "Lecture " + site_.Address() + "/slow/big.bin : ";
    ASSERT_TRUE(WaitFor([&] { return Text(dialog, kMirrorProgressField).rfind(reading, 0) == 0; }))
        << Text(dialog, kMirrorProgressField);
  }

  bool Idle(ui::DialogHandle dialog) {
    return Text(dialog, kMirrorCloseButton) == "Fermer" && ui::IsControlEnabled(dialog, kMirrorCloseButton);
  }

  std::string Root() const { return mirror_.path() + "/root"; }

  mirrorsite::Site site_;
  testsupport::ScratchFolder mirror_, temp_;
  testsupport::RecordingUi ui_;
  testsupport::ScopedEnvironment environment_;
};

TEST_F(MirrorDialogTest, OpensWithTheDefaultsAndOnlyItsButtonsClose) {
  brimfell::mirrorTotalBytes = 12345;
  brimfell::mirrorRunning = 99;
  WithDialog([&](ui::DialogHandle dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Mirrorring ...");
    EXPECT_EQ(Text(dialog, kAddressField), brimfell::defaultMirrorAddress);
    for (int field :
         {kMirrorProgressField, brimfell::kMirrorApplicationField, brimfell::kMirrorFileField, kMirrorTotalField}) {
      EXPECT_EQ(Text(dialog, field), "") << field;
    }
    EXPECT_EQ(Text(dialog, kMirrorStartButton), "Lancer");
    EXPECT_TRUE(Idle(dialog));
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kMirrorStartButton));
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
    EXPECT_EQ(brimfell::mirrorTotalBytes.load(), 0);
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(dialog, &press);
      EXPECT_FALSE(dialog->Ended()) << key;
    }
    Click(dialog, kMirrorCloseButton);
    EXPECT_TRUE(dialog->Ended());
  });
  EXPECT_TRUE(site_.nginx().Requests().empty());
}

TEST_F(MirrorDialogTest, TwoRunsInOneDialogAddToTheTotal) {
  WithDialog([&](ui::DialogHandle dialog) {
    ui::SetControlText(dialog, kAddressField, site_.Address().c_str());
    Click(dialog, kMirrorStartButton);
    EXPECT_FALSE(ui::IsControlEnabled(dialog, kMirrorStartButton));
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Terminé");
    EXPECT_TRUE(Idle(dialog));
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kMirrorStartButton));
    EXPECT_EQ(Text(dialog, brimfell::kMirrorApplicationField), "(2/2) Later");
    EXPECT_EQ(Text(dialog, brimfell::kMirrorFileField), "(1/1) L [last]");
    int64_t first = 0;
    for (const char* file : {"lodestan.tsl", "slow/lodestan_tsl.zip", "slow/a.bin", "slow/big.bin",
                             "later/lodestan_tsl.zip", "later/l.bin"}) {
      first += static_cast<int64_t>(std::filesystem::file_size(Root() + "/" + file));
    }
    EXPECT_EQ(Text(dialog, kMirrorTotalField), TotalText(first));

    // The second run finds only a newer catalogue.
    std::string catalogue = testsupport::ReadFileBytes(site_.www() + "/lodestan/lodestan.tsl");
    site_.Put("lodestan.tsl", catalogue + "; changed\n", mirrorsite::kSiteSeconds + 10);
    Click(dialog, kMirrorStartButton);
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Terminé");
    EXPECT_EQ(Text(dialog, kMirrorTotalField), TotalText(first + static_cast<int64_t>(catalogue.size()) + 10));
    Click(dialog, kMirrorCloseButton);
  });
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/lodestan.tsl"), 2);
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/slow/big.bin"), 1);
}

TEST_F(MirrorDialogTest, AnnulerCancelsThroughItsStates) {
  WithDialog([&](ui::DialogHandle dialog) {
    StartAndWaitForTheSlowFile(dialog);
    EXPECT_EQ(Text(dialog, kMirrorCloseButton), "Annuler");
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kMirrorCloseButton));
    EXPECT_NE(brimfell::mirrorRunning.load(), 0);
    EXPECT_FALSE(ui::IsControlEnabled(dialog, kMirrorStartButton));

    Click(dialog, kMirrorCloseButton);  // Cancelling.
    EXPECT_FALSE(dialog->Ended());
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
    EXPECT_EQ(Text(dialog, kMirrorCloseButton), "Annuler");
    EXPECT_FALSE(ui::IsControlEnabled(dialog, kMirrorCloseButton));
    Click(dialog, kMirrorStartButton);  // Starts nothing while the worker ends.

    ASSERT_TRUE(WaitFor([&] { return Idle(dialog); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Annulé");
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kMirrorStartButton));
    EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"lodestan.tsl", "slow/", "slow/a.bin"}));
    Click(dialog, kMirrorCloseButton);
    EXPECT_TRUE(dialog->Ended());
  });
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/lodestan.tsl"), 1);
}

// A termination signal ends the dialog with done(0), which skips its close
// handling, then runs the quit sequence: the run must still be cancelled and
// waited for, leaving what a cancel leaves.
TEST_F(MirrorDialogTest, QuitDuringARunCancelsItAndWaitsForIt) {
  testsupport::EngineHostDialog window;
  brimfell::ServerWindow host(&window);
  WithDialog([&](ui::DialogHandle dialog) {
    StartAndWaitForTheSlowFile(dialog);
    dialog->done(0);
    brimfell::RunQuitSequence(nullptr, &host);
    // No event loop runs between the quit sequence and this check, so the sequence itself must
    // have waited for the worker.
    EXPECT_FALSE(brimfell::MirrorWorkerRunning());
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
  });
  EXPECT_FALSE(brimfell::MirrorWorkerActive());
  // No partial file, and the interrupted application's archive was never
  // put in place, so that the next run walks its list again.
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"lodestan.tsl", "slow/", "slow/a.bin"}));
}

TEST_F(MirrorDialogTest, CloseBoxDuringARunEndsTheDialogAndCancelsTheRun) {
  auto closedAt = std::chrono::steady_clock::now();
  WithDialog([&](ui::DialogHandle dialog) {
    StartAndWaitForTheSlowFile(dialog);
    closedAt = std::chrono::steady_clock::now();
    dialog->close();
    EXPECT_TRUE(dialog->Ended());
  });
  // The throttled file takes 16 s: well above a loaded machine's time for the close.
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, std::chrono::seconds(5)) << "the close box waited for the run";
  EXPECT_EQ(brimfell::mirrorRunning.load(), 0);

  // The next dialog opens with no run going, and starts one once the old
  // worker has ended.
  site_.Unthrottle("slow/big.bin");
  WithDialog([&](ui::DialogHandle dialog) {
    EXPECT_EQ(brimfell::mirrorRunning.load(), 0);
    EXPECT_EQ(ui::IsControlEnabled(dialog, kMirrorStartButton), !brimfell::MirrorWorkerActive());
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_TRUE(ui::IsControlEnabled(dialog, kMirrorStartButton));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "") << "the old run wrote into the new dialog";
    EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"lodestan.tsl", "slow/", "slow/a.bin"}));
    ui::SetControlText(dialog, kAddressField, site_.Address().c_str());
    Click(dialog, kMirrorStartButton);
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Terminé");
    Click(dialog, kMirrorCloseButton);
  });
  EXPECT_EQ(testsupport::ReadFileBytes(Root() + "/slow/big.bin"), Pattern(256 * 1024, 4));
  EXPECT_EQ(site_.nginx().RequestsFor("/lodestan/slow/lodestan_tsl.zip"), 2);
}

// The window hides no failure: a run that cannot reach the site ends on
// "Terminé", and a box over the dialog says how many files came, went and
// failed, and the first failure.
TEST_F(MirrorDialogTest, ARunWithErrorsSaysSoAtItsEnd) {
  testsupport::RecordingUi seen;  // Takes over from the fixture's, which expects no box.
  std::string closed = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/lodestan";
  WithDialog([&](ui::DialogHandle dialog) {
    ui::SetControlText(dialog, kAddressField, closed.c_str());
    Click(dialog, kMirrorStartButton);
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Terminé");
    EXPECT_TRUE(Idle(dialog));
    Click(dialog, kMirrorCloseButton);
  });
  std::vector<testsupport::RecordedBox> boxes = seen.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Brimfell-Info");
  EXPECT_EQ(boxes[0].text,
            "Mise à jour terminée avec des erreurs.\n0 reçus, 0 supprimés, 1 erreurs\nPremière erreur : " + closed +
                "/lodestan.tsl : connexion refusée");

  // A clean run shows none.
  WithDialog([&](ui::DialogHandle dialog) {
    ui::SetControlText(dialog, kAddressField, site_.Address().c_str());
    Click(dialog, kMirrorStartButton);
    ASSERT_TRUE(WaitFor([&] { return !brimfell::MirrorWorkerActive(); }));
    EXPECT_EQ(Text(dialog, kMirrorProgressField), "Terminé");
    Click(dialog, kMirrorCloseButton);
  });
  EXPECT_EQ(seen.Boxes().size(), 1u);
}

}  // namespace
