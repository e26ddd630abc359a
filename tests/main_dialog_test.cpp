// The main window through the user-interface layer: the tray presses, hiding and saving, the inert Enter and Escape,
// the contact link, the about box, a whole run from start to Quit, and the real program on a virtual screen with a
// notification area.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config/served_folder.h"
#include "mirror/mirror_state.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "shell/main_dialog.h"
#include "shell/mirror_dialog.h"
#include "shell/server_window.h"
#include "tests/test_support.h"
#include "toolkit/folder_browser.h"
#include "toolkit/list_view.h"
#include "toolkit/tray_icon.h"

namespace brimfell {
namespace {

using testsupport::ReadFileBytes;

// googletest builds a fresh fixture for every test, so each one starts with its own scratch
// configuration folder and no store in it. That is what lets the tests below take the mere
// existence of registry.reg as proof that something was saved.
class MainDialogTest : public ::testing::Test {
protected:
  // Runs before the test body, where the dialogs are built, so whatever they load or save is
  // looked up under the scratch folder. A dialog made as a fixture member would be constructed
  // before this.
  void SetUp() override { environment_.Set("XDG_CONFIG_HOME", config.path()); }
  // The raw bytes, so a test searches for a whole "path"="..." pair and can print the entire store
  // when the search fails.
  std::string Stored() { return ReadFileBytes(config.path() + "/brimfell/registry.reg"); }
  bool StoreExists() { return std::filesystem::exists(config.path() + "/brimfell/registry.reg"); }
  static std::string FieldText(ui::DialogHandle dialog, int control) {
    char text[ui::kMaxText];
    ui::GetControlText(dialog, control, text, sizeof text);
    return text;
  }
  // click() runs the button's handlers before it returns. A button that opens a modal dialog
  // therefore keeps the caller here until that dialog ends, and a test needing to act meanwhile
  // has to start a timer first. The ASSERT leaves only this helper, not the test that called it.
  static void Press(ui::DialogHandle dialog, int button) {
    auto* b = qobject_cast<QPushButton*>(dialog->Control(button));
    ASSERT_NE(b, nullptr) << button;
    b->click();
  }
  // sendEvent delivers directly and synchronously, so the effect can be checked on the next line,
  // and the key reaches the widget even if the window system never gave it the focus. The events
  // may live on the stack because sendEvent does not take them over.
  static void SendKey(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
  }
  // x and y are in the coordinates of the receiving widget. A move carries no button, and any
  // other type is sent as the left button. Sending directly also delivers moves that Qt would hold
  // back from a widget without mouse tracking.
  static void Move(QWidget* to, int x, int y, QEvent::Type type = QEvent::MouseMove) {
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(x, y), to->mapToGlobal(QPointF(x, y)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
  }

  // Declared before environment_, so it is destroyed after it: the folder outlives the setting
  // that points to it.
  testsupport::ScratchFolder config;
  testsupport::ScopedEnvironment environment_;
};

TEST_F(MainDialogTest, ShowsTheVersionAndTheContactAddressInBlue) {
  MainDialog dialog(MainDialog::TrayHost::Absent);
  EXPECT_EQ(FieldText(&dialog, kVersionLabel), "v 1.6");
  EXPECT_EQ(FieldText(&dialog, kContactLabel), contactAddress);
  auto colourOf = [&](int id) { return dialog.Control(id)->palette().color(QPalette::WindowText); };
  EXPECT_EQ(colourOf(kContactLabel), QColor(0, 0, 255));
  // Labels that are no link must keep another text colour; otherwise a palette set on the whole
  // dialog would pass the check above.
  for (int other : {215, 219, 225, 232, 238}) EXPECT_NE(colourOf(other), QColor(0, 0, 255)) << other;
  // Rendered from the one drawing at each size a tray or title bar asks for,
  // not scaled from another bitmap.
  QList<QSize> sizes = dialog.windowIcon().availableSizes();
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(MainDialogTest, OnlyALeftOrRightPressOnTheTrayIconShowsTheWindow) {
  const struct {
    QSystemTrayIcon::ActivationReason reason;
    bool shows;
  } cases[] = {
      {QSystemTrayIcon::Trigger, true},      {QSystemTrayIcon::Context, true},  {QSystemTrayIcon::DoubleClick, false},
      {QSystemTrayIcon::MiddleClick, false}, {QSystemTrayIcon::Unknown, false},
  };
  for (const auto& c : cases) {
    // A new dialog for each row: one left visible by an earlier row would hide the fact that a
    // later reason shows nothing.
    MainDialog dialog(MainDialog::TrayHost::Present);
    auto* tray = dialog.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), "Brimfell");
    EXPECT_EQ(tray->contextMenu(), nullptr) << "a right press opens no menu";
    EXPECT_FALSE(dialog.isVisible());
    emit tray->activated(c.reason);
    EXPECT_EQ(dialog.isVisible(), c.shows) << c.reason;
    // The second activation tells showing from toggling: a toggle would pass the first check for
    // Trigger and then hide the window here. For the reasons that show nothing it confirms that
    // repeating them does not help.
    emit tray->activated(c.reason);
    EXPECT_EQ(dialog.isVisible(), c.shows) << "a press on a shown window keeps it shown";
  }
}

TEST_F(MainDialogTest, TrayMouseMessagesOtherThanPressesAreIgnored) {
  const struct {
    int message;
    bool shows;
  } cases[] = {{512, false}, {513, true}, {514, false}, {515, false}, {516, true}, {517, false}, {519, false}};
  for (const auto& c : cases) {
    MainDialog dialog(MainDialog::TrayHost::Present);
    // Calls the handler directly, without the QSystemTrayIcon signal, so the numbers themselves
    // are tested: 513 and 516 show the window, their neighbours leave it hidden.
    dialog.OnTrayMessage(c.message);
    EXPECT_EQ(dialog.isVisible(), c.shows) << c.message;
  }
}

TEST_F(MainDialogTest, MinimiseHidesWithoutSavingAndCloseSavesThenHides) {
  MainDialog dialog(MainDialog::TrayHost::Present);
  // Puts an unsaved folder in the box, so that there is something to lose or to store: minimising
  // must leave the store absent, closing must write exactly this text.
  ServerWindow(&dialog).ShowField(ServerField::Folder, "/srv/chosen");
  dialog.show();
  // The checks follow without a turn of the event loop, so the hiding has to happen within this
  // call.
  dialog.setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(StoreExists()) << "minimising writes nothing";
  dialog.OnTrayMessage(ui::kMouseLeftDown);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized) << "shown again, not as an icon";
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  // Hidden and ended are separate states: the dialog must stay usable after close(), since the
  // tray icon is to show it again.
  EXPECT_FALSE(dialog.Ended()) << "closing only hides";
  EXPECT_NE(Stored().find("\"path\"=\"/srv/chosen\""), std::string::npos) << Stored();
}

TEST_F(MainDialogTest, WithoutANotificationAreaTheWindowMinimisesInsteadOfHiding) {
  MainDialog dialog(MainDialog::TrayHost::Absent);
  EXPECT_EQ(dialog.findChild<QSystemTrayIcon*>(), nullptr);
  ServerWindow(&dialog).ShowField(ServerField::Folder, "/srv/kept");
  dialog.show();
  dialog.setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.windowState() & Qt::WindowMinimized);
  EXPECT_FALSE(StoreExists());
  // Back to the normal state first. Otherwise the minimised flag checked after close() could
  // simply be left over from the step above.
  dialog.setWindowState(Qt::WindowNoState);
  dialog.close();
  EXPECT_TRUE(dialog.isVisible()) << "a hidden window could never come back";
  EXPECT_TRUE(dialog.windowState() & Qt::WindowMinimized);
  EXPECT_NE(Stored().find("\"path\"=\"/srv/kept\""), std::string::npos);
}

// Escape never does anything, nor does Enter on a button; Enter in the
// folder field serves and saves the folder typed there.
TEST_F(MainDialogTest, EscapeChangesNothingAndEnterAppliesOnlyTheFolderField) {
  // Collects message boxes for the whole test; the last line requires that no key press opened
  // one.
  testsupport::RecordingUi recorder;
  MainDialog dialog(MainDialog::TrayHost::Present);
  ServerWindow(&dialog).ShowField(ServerField::Folder, "/typed");
  dialog.show();
  for (int focus : {kFolderField, kQuitButton, kMirrorButton, kAboutButton, kChooseFolderButton}) {
    QWidget* target = dialog.Control(focus);
    target->setFocus();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      // Enter in the folder field saves, which would break the check after the loops that no store
      // exists. That combination has its own loop below.
      if (focus == kFolderField && key != Qt::Key_Escape) continue;
      SendKey(target, key);
      EXPECT_TRUE(dialog.isVisible()) << focus << " " << key;
      EXPECT_FALSE(dialog.Ended()) << focus << " " << key;
    }
  }
  EXPECT_EQ(FieldText(&dialog, kFolderField), "/typed");
  EXPECT_FALSE(StoreExists());
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Each key gets a different folder, so the second pass cannot succeed on what the first one
    // served and stored.
    ui::SetControlText(&dialog, kFolderField, key == Qt::Key_Return ? "/entered" : "/entered again");
    dialog.Control(kFolderField)->setFocus();
    SendKey(dialog.Control(kFolderField), key);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Ended());
    char folder[platform::kMaxPath];
    GetRootFolder(folder);
    std::string expected = key == Qt::Key_Return ? "/entered" : "/entered again";
    EXPECT_EQ(folder, expected) << "served from the next request";
    EXPECT_NE(Stored().find("\"path\"=\"" + expected + "\""), std::string::npos) << Stored();
  }
  // The served folder is set through a free function and not held by this dialog, so it is cleared
  // here instead of being left to later tests.
  SetRootFolder("");
  EXPECT_TRUE(recorder.Boxes().empty());
}

TEST_F(MainDialogTest, TheLinkIsStrictlyInsideTheContactLabel) {
  MainDialog dialog(MainDialog::TrayHost::Absent);
  QRect label = dialog.Control(kContactLabel)->geometry();
  const LinkArea& area = dialog.ContactLinkArea();
  // right and bottom are x + width and y + height, one past the label's last pixel, whereas
  // QRect::right() would give the last pixel itself. For a label at x = 10 with width 100, left is
  // 10 and right is 110. As both ends are excluded, 11 to 109 are on the link.
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
            (std::vector<int>{label.x(), label.y(), label.x() + label.width(), label.y() + label.height()}));
  // With one coordinate held at the middle, each edge row fails or passes because of the other
  // coordinate alone.
  int midX = (area.left + area.right) / 2, midY = (area.top + area.bottom) / 2;
  const struct {
    int x, y;
    bool on;
  } cases[] = {
      {midX, midY, true},
      {area.left, midY, false},
      {area.left + 1, midY, true},
      {area.right, midY, false},
      {area.right - 1, midY, true},
      {midX, area.top, false},
      {midX, area.top + 1, true},
      {midX, area.bottom, false},
      {midX, area.bottom - 1, true},
      {area.left - 1, midY, false},
      {area.right + 1, midY, false},
      {area.left + 1, area.top + 1, true},
      {area.right - 1, area.bottom - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(IsOnLink(area, c.x, c.y), c.on);
    // Sent to the dialog, not the label, because the area is in the dialog's coordinates.
    Move(&dialog, c.x, c.y);
    // cursor() on a widget without a cursor of its own returns the inherited one, so WA_SetCursor
    // is asked as well. It also shows that the cursor is taken off again when the pointer leaves
    // the link, since the rows share one dialog.
    bool linkCursor = dialog.testAttribute(Qt::WA_SetCursor) && dialog.cursor().shape() == Qt::BitmapCursor;
    EXPECT_EQ(linkCursor, c.on);
    if (c.on) {
      EXPECT_EQ(dialog.cursor().hotSpot(), QPoint(13, 9));
    }
    // New for each row, so a link opened by an earlier row cannot be mistaken for one opened by
    // this press. Off the link its source must still be empty.
    QTextBrowser opened;  // Stands in for the mail program: it receives mailto: links.
    QDesktopServices::setUrlHandler("mailto", &opened, "setSource");
    Move(&dialog, c.x, c.y, QEvent::MouseButtonPress);
    QDesktopServices::unsetUrlHandler("mailto");
    EXPECT_EQ(opened.source().toString().toStdString(), c.on ? "mailto:contact@brimfell.example?Subject=Brimfell" : "");
  }
}

TEST_F(MainDialogTest, AboutShowsNameVersionAndCredits) {
  testsupport::RecordingUi recorder;
  MainDialog dialog(MainDialog::TrayHost::Absent);
  Press(&dialog, kAboutButton);
  auto boxes = recorder.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Brimfell v1.6");
  // rfind with start position 0 can match only at the beginning, so this means "starts with".
  EXPECT_EQ(boxes[0].text.rfind("Mini Serveur WEB.\n", 0), 0u);
  EXPECT_GT(boxes[0].text.size(), std::string("Mini Serveur WEB.\n").size()) << "credits follow";
  EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Information);
}

TEST_F(MainDialogTest, TheMirrorButtonSavesTheFolderThenOpensTheMirrorDialog) {
  MainDialog dialog(MainDialog::TrayHost::Absent);
  ServerWindow(&dialog).ShowField(ServerField::Folder, "/mirror/here");
  std::string storedWhileOpen;
  bool opened = false;
  QTimer poll;
  // Pressing the mirror button does not return while the mirror dialog is open, so this timer,
  // served by that dialog's event loop, has to observe and close it. The store is read before the
  // close: read after Press, it could not tell a save made before opening from one made on
  // closing.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* mirror = dynamic_cast<ui::Dialog*>(w);
      if (!mirror || mirror->Template().id != kMirrorDialogId || !mirror->isVisible()) continue;
      opened = true;
      storedWhileOpen = Stored();
      mirror->close();
    }
  });
  poll.start(10);
  Press(&dialog, kMirrorButton);
  poll.stop();
  EXPECT_TRUE(opened);
  EXPECT_NE(storedWhileOpen.find("\"path\"=\"/mirror/here\""), std::string::npos) << "saved before it opened";
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  EXPECT_STREQ(folder, "/mirror/here");
}

// A whole run without the server: hidden behind its tray icon, the stored
// folder in the box, and Quit ends the run with the tray icon gone.
TEST_F(MainDialogTest, ARunStartsHiddenShowsTheStoredFolderAndQuits) {
  config.Write("brimfell/registry.reg", "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n\"path\"=\"/stored\"\n");
  testsupport::RecordingUi recorder;
  // Both are globals that outlive a dialog: a quit request left by an earlier test could end this
  // run early. serverEnabled is set back to 1 after the run for the same reason.
  serverEnabled = 0;
  quitRequested = 0;
  MainDialog dialog(MainDialog::TrayHost::Present);
  bool hiddenWhileRunning = false, folderShown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The box may not be filled at the first tick, so the poll returns until the stored folder
    // appears. Only then is the visibility sampled, while the run is still going on.
    if (FieldText(&dialog, kFolderField) != "/stored") return;
    poll.stop();
    folderShown = true;
    hiddenWhileRunning = !dialog.isVisible();
    // Differs from the stored folder, so finding it in the store at the end proves that Quit wrote
    // it; "/stored" would be there without any save.
    ServerWindow(&dialog).ShowField(ServerField::Folder, "/changed");
    Press(&dialog, kQuitButton);
  });
  poll.start(10);
  QTimer::singleShot(10000, &dialog, [&] { dialog.EndDialog(0); });  // Only when the run hangs.
  dialog.RunModal();
  serverEnabled = 1;
  EXPECT_TRUE(folderShown);
  EXPECT_TRUE(hiddenWhileRunning);
  // The dialog still exists here, so the icon was removed by the quit and not by the dialog's
  // destructor.
  EXPECT_EQ(dialog.findChild<QSystemTrayIcon*>(), nullptr) << "the quit removes the tray icon";
  auto status = recorder.TextsOf(kStatusLine);
  EXPECT_NE(std::find(status.begin(), status.end(), "Serveur HTTP désactivé"), status.end());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Fermeture ....");
  EXPECT_NE(Stored().find("\"path\"=\"/changed\""), std::string::npos) << "Quit saves first";
}

// A termination signal while the folder chooser is open still quits: the
// chooser is ended rather than waited for.
TEST_F(MainDialogTest, ATerminationSignalQuitsAlsoWithTheChooserOpen) {
  testsupport::RecordingUi recorder;
  serverEnabled = 0;
  quitRequested = 0;
  MainDialog dialog(MainDialog::TrayHost::Present);
  bool chooserSeen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The poll keeps firing while the chooser closes; chooserSeen makes sure the signal is
      // raised just once.
      if (dynamic_cast<ui::FolderBrowser*>(w) && w->isVisible() && !chooserSeen) {
        chooserSeen = true;
        // raise() returns only after the signal has been handled in this thread. Without a handler
        // installed by then, SIGTERM would end the whole test program.
        std::raise(SIGTERM);
      }
    }
  });
  poll.start(20);
  // Each with the dialog as its context: a guard left pending when the test
  // ends goes with the dialog, instead of firing into a later test.
  QTimer::singleShot(100, &dialog, [&] { Press(&dialog, kChooseFolderButton); });  // Returns when the chooser ends.
  // The chooser runs a nested event loop inside RunModal, so the guard has to end the other
  // dialogs first; ending the main dialog alone would leave RunModal waiting beneath it.
  QTimer::singleShot(10000, &dialog, [&] {                                         // Only when the quit hangs.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(w); d && d != &dialog) d->done(0);
    }
    dialog.EndDialog(0);
  });
  QElapsedTimer timer;
  timer.start();
  dialog.RunModal();
  serverEnabled = 1;
  EXPECT_TRUE(chooserSeen);
  // The limit lies below the guard's 10000 ms, so a run that only the guard ended fails here
  // instead of passing late.
  EXPECT_LT(timer.elapsed(), 9000) << "ended by the signal, not by the time-out";
  auto status = recorder.TextsOf(kStatusLine);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Fermeture ....");
}

// The real program under Xvfb with trayer as the notification area; the
// screenshots land in the build folder for a person to look at.
TEST(TrayOnAScreen, TheIconShowsTheWindowAndTheChooserOpensOverIt) {
  std::string missing = testsupport::MissingTool({"Xvfb", "trayer", "xdotool", "import", "xwininfo", "unshare"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
  int status = 0;
  std::string out = testsupport::RunDesktopScript("tray_check.sh", "tray_check", &status);
  // Fatal, because the checks below read files that the script is to leave in the output folder.
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/windows_before_press"), "") << "only the tray icon shows at start";
  // A sanitizer's report, for one, is only in the program's standard error.
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n") << "the program's standard error:\n" << ReadFileBytes(out + "/stderr");
  for (const char* shot : {"tray_only.png", "screenshot.png", "chooser.png", "new_folder.png"}) {
    // file_size throws if the picture is absent, which googletest reports as a failure of this
    // test; the size limit catches files that exist but hold next to nothing.
    EXPECT_GT(std::filesystem::file_size(out + "/" + shot), 1000u) << shot;
  }
}

// Two starts of the real program on one screen: one icon, the first window
// brought up, the second start gone with 0; a crash's socket blocks nobody.
TEST(SecondInstanceOnAScreen, BringsTheFirstWindowUpAndEnds) {
  std::string missing =
      testsupport::MissingTool({"Xvfb", "trayer", "xdotool", "import", "xwininfo", "unshare", "timeout"});
  if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
  int status = 0;
  std::string out = testsupport::RunDesktopScript("second_instance.sh", "second_instance_check", &status);
  // The script does the starting and the crashing; what it saw is left as small files, and the
  // test only compares their contents. The trailing line end belongs to the expected text.
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(out + "/failure"), "");
  EXPECT_EQ(ReadFileBytes(out + "/windows_before_second"), "") << "hidden until the second start";
  EXPECT_EQ(ReadFileBytes(out + "/second_exit"), "0\n");
  EXPECT_EQ(ReadFileBytes(out + "/icons"), "1\n") << "no second icon";
  EXPECT_EQ(ReadFileBytes(out + "/stale_socket"), "yes\n") << "the crash left its socket";
  EXPECT_EQ(ReadFileBytes(out + "/fourth_exit"), "0\n");
  EXPECT_EQ(ReadFileBytes(out + "/exit"), "0\n");
}

}  // namespace
}  // namespace brimfell
