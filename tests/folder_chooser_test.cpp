// The folder chooser driven as a user would: "..." on the main window, the
// browser's tree and buttons, "Nouveau Rep." and the new-folder dialog.
#include <gtest/gtest.h>
#include <QApplication>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "shell/control_ids.h"
#include "shell/folder_chooser.h"
#include "shell/main_dialog.h"
#include "shell/new_folder_dialog.h"
#include "shell/server_window.h"
#include "tests/test_support.h"
#include "toolkit/folder_browser.h"

namespace brimfell {
namespace {

// Runs action on the first shown top-level window of type T, once.
template <typename T>
void WhenShown(std::function<void(T*)> action) {
  // On the heap because it must outlive this call. WhenShown returns at once; the timer then fires
  // inside the event loop of the modal window that the caller opens next.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* window = dynamic_cast<T*>(w);
      if (!window || !window->isVisible()) continue;
      // Stopped before the action runs: a modal window opened by the action turns the event loop
      // again, and a live timer would run the action a second time. deleteLater is used because
      // the timer is still emitting its signal.
      timer->stop();
      timer->deleteLater();
      action(window);  // May itself open a modal window.
      return;
    }
  });
  timer->start(10);
}

// The text must match in full, accents included; null when no button has it.
QPushButton* ButtonOf(QWidget* window, const QString& text) {
  for (auto* b : window->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Returns once the button's handlers have finished, which for a button that opens a modal window
// means after that window has closed.
void Click(QWidget* window, const char* text) {
  QPushButton* b = ButtonOf(window, QString::fromUtf8(text));
  ASSERT_NE(b, nullptr) << text;
  b->click();
}

class FolderChooserTest : public ::testing::Test {
protected:
  void SetUp() override {
    environment_.Set("XDG_CONFIG_HOME", config.path());
    std::filesystem::create_directories(root.path() + "/alpha");
    std::filesystem::create_directories(root.path() + "/beta");
    // Ends whatever is still open, so a failing case fails instead of hanging.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      ADD_FAILURE() << "a dialog was still open";
      // Ends each visible dialog, so when one is open on top of another both modal loops return
      // and the test can finish.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
      }
    });
    // 15 seconds for the whole test, not for each dialog. The timer also fires inside modal loops,
    // and it dies with the fixture, so it can't strike a later test.
    watchdog.start(15000);
  }

  // Presses "..." with the field holding folder; gives the field afterwards.
  std::string Choose(const std::string& folder) {
    ServerWindow(&window).ShowField(ServerField::Folder, folder.c_str());
    window.show();
    // Comes back only after the browser has closed. A test must therefore call WhenShown before
    // Choose, or nobody presses a button until the watchdog fires.
    qobject_cast<QPushButton*>(window.Control(kChooseFolderButton))->click();
    return testsupport::ControlText(&window, kFolderField);
  }
  static QTreeView* TreeOf(ui::FolderBrowser* browser) { return browser->findChild<QTreeView*>(); }
  static void SelectInTree(ui::FolderBrowser* browser, const std::string& path) {
    QTreeView* tree = TreeOf(browser);
    // The model finds an index by path, so no folder has to be expanded by hand. Making it the
    // current index stands in for the user's click.
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    tree->setCurrentIndex(model->index(QString::fromStdString(path)));
  }

  // The scratch folders are declared first and so destroyed last, after the window and the
  // environment setting that refer to them.
  testsupport::ScratchFolder config, root;
  testsupport::ScopedEnvironment environment_;
  MainDialog window{MainDialog::TrayHost::Absent};
  QTimer watchdog;
};

TEST_F(FolderChooserTest, CancelKeepsTheFieldWhateverItHeld) {
  // An existing folder, nothing, a missing folder and a relative name: cancelling must leave the
  // text exactly as typed, even where the browser could not have shown it.
  const std::string cases[] = {root.path() + "/alpha", "", root.path() + "/not there", "relative/name"};
  for (const std::string& folder : cases) {
    WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
      SelectInTree(browser, root.path() + "/beta");  // A move the user then abandons.
      Click(browser, "Annuler");
    });
    EXPECT_EQ(Choose(folder), folder);
  }
}

TEST_F(FolderChooserTest, TheBrowserOpensOnTheFieldsFolderAndOkWritesTheChoiceBack) {
  std::string seenTitle, preselected;
  WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
    seenTitle = browser->windowTitle().toStdString();
    preselected = browser->SelectedPath().toStdString();
    SelectInTree(browser, root.path() + "/beta");
    Click(browser, "OK");
  });
  EXPECT_EQ(Choose(root.path() + "/alpha"), root.path() + "/beta");
  EXPECT_EQ(seenTitle, "Choix d'un répertoire de destination");
  EXPECT_EQ(preselected, root.path() + "/alpha");
  char stored[ui::kMaxText];
  ui::GetControlText(&window, kFolderField, stored, sizeof stored);
  EXPECT_STREQ(stored, (root.path() + "/beta").c_str()) << "only the field changes";
}

TEST_F(FolderChooserTest, AMissingFolderOpensWithNothingSelected) {
  for (const std::string& folder : {std::string(), root.path() + "/gone"}) {
    // Both start with values that fail the checks below, so a browser that never opened can't pass
    // for one with nothing selected.
    bool okEnabled = true;
    std::string preselected = "unset";
    WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
      preselected = browser->SelectedPath().toStdString();
      okEnabled = ButtonOf(browser, "OK")->isEnabled();
      SelectInTree(browser, root.path() + "/alpha");
      // A disabled button ignores click, so reaching the expected result also shows that selecting
      // a folder enabled OK.
      Click(browser, "OK");
    });
    EXPECT_EQ(Choose(folder), root.path() + "/alpha") << "the choice works as usual";
    EXPECT_EQ(preselected, "") << folder;
    EXPECT_FALSE(okEnabled) << folder;
  }
}

// "Nouveau Rep." starts from the folder selected at that moment; the
// created folder becomes the browser's selection and so the choice.
TEST_F(FolderChooserTest, NewFolderCreatesTheTypedFolderAndSelectsIt) {
  std::string startText, created = root.path() + "/beta/gamma";
  QRect button;
  WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
    SelectInTree(browser, root.path() + "/beta");
    QPushButton* newFolder = ButtonOf(browser, kNewFolderButtonText);
    ASSERT_NE(newFolder, nullptr);
    button = newFolder->geometry();
    WhenShown<NewFolderDialog>([&](NewFolderDialog* dialog) {
      startText = testsupport::ControlText(dialog, kNewFolderPathField);
      ui::SetControlText(dialog, kNewFolderPathField, created.c_str());
      Click(dialog, "Créer");
    });
    newFolder->click();  // Returns once the new-folder dialog has closed.
    Click(browser, "OK");
  });
  EXPECT_EQ(Choose(root.path() + "/alpha"), created);
  EXPECT_EQ(startText, root.path() + "/beta");
  EXPECT_TRUE(std::filesystem::is_directory(created));
  EXPECT_EQ(button, QRect(10, ui::kBrowserHeight - 34, 100, 23));
}

TEST_F(FolderChooserTest, CreateThatFailsShowsTheErrorAndKeepsTheDialogOpen) {
  std::filesystem::create_directories(root.path() + "/alpha/existing");
  const std::string cases[] = {
      root.path() + "/alpha/existing",  // Already there.
      root.path() + "/alpha/one/two",   // Two levels below what exists.
      root.path() + "/alpha",           // The selection itself.
  };
  for (const std::string& path : cases) {
    testsupport::RecordingUi recorder;
    bool stillOpen = false;
    std::string keptText;
    WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
      WhenShown<NewFolderDialog>([&](NewFolderDialog* dialog) {
        ui::SetControlText(dialog, kNewFolderPathField, path.c_str());
        Click(dialog, "Créer");
        stillOpen = dialog->isVisible() && !dialog->Ended();
        keptText = testsupport::ControlText(dialog, kNewFolderPathField);
        Click(dialog, "Cancel");
      });
      ButtonOf(browser, kNewFolderButtonText)->click();
      Click(browser, "Annuler");
    });
    EXPECT_EQ(Choose(root.path() + "/alpha"), root.path() + "/alpha");
    auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << path;
    EXPECT_EQ(boxes[0].caption, path);
    EXPECT_EQ(boxes[0].text, "Impossible de créer");
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Error);
    EXPECT_TRUE(stillOpen) << path;
    EXPECT_EQ(keptText, path);
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() + "/alpha/one")) << "no intermediate folder";
}

TEST_F(FolderChooserTest, TheNewFolderDialogIgnoresEnterAndEscapeAndCancelCreatesNothing) {
  std::string path = root.path() + "/alpha/fresh";
  bool openAfterKeys = false;
  WhenShown<ui::FolderBrowser>([&](ui::FolderBrowser* browser) {
    WhenShown<NewFolderDialog>([&](NewFolderDialog* dialog) {
      EXPECT_EQ(dialog->windowTitle().toStdString(), "Nouveau Répertoire");
      ui::SetControlText(dialog, kNewFolderPathField, path.c_str());
      QWidget* field = dialog->Control(kNewFolderPathField);
      for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
      }
      openAfterKeys = dialog->isVisible() && !dialog->Ended();
      Click(dialog, "Cancel");
    });
    ButtonOf(browser, kNewFolderButtonText)->click();
    Click(browser, "Annuler");
  });
  Choose(root.path() + "/alpha");
  EXPECT_TRUE(openAfterKeys);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace brimfell
