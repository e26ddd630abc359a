// The three dialogs as built: every control inside its dialog, none over
// another (a group box holds its contents; a label covers only its text), every text fitting its control
// at the template font with room to spare, and only the title-bar boxes a
// template names. Also the message box's font, the list following its new
// rows and the folder browser opening with its selection in view.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>

#include "shell/addresses_dialog.h"
#include "shell/control_ids.h"
#include "shell/main_dialog.h"
#include "shell/mirror_dialog.h"
#include "shell/new_folder_dialog.h"
#include "tests/test_support.h"
#include "toolkit/dialog.h"
#include "toolkit/folder_browser.h"
#include "toolkit/list_view.h"
#include "toolkit/message_box.h"

namespace brimfell {
namespace {

// Room between a text and its control's edges, in dialog units: a push
// button's frame and a little air on each side (the designed-for system
// leaves four units around its tightest label), a label's last pixel.
constexpr int kButtonRoomUnits = 3;
constexpr int kLabelRoomUnits = 1;
constexpr int kGroupTitleIndentPixels = 8;  // The title's offset on the frame and its padding.

// Pumps the calling thread's events between checks, so work queued for the GUI can finish while a
// test waits. After the loop the condition is called once more, even if it was already true, so it
// must be repeatable; one that turns true just at the deadline still counts.
bool PollUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// A test parameter holds a factory, not a dialog: kDialogs is filled during static initialisation,
// and a QWidget may only be constructed once a QApplication exists.
struct Built {
  const char* name;
  std::function<std::unique_ptr<ui::Dialog>()> build;
  bool minimizeBox;
};

const Built kDialogs[] = {
    {"201 main window", [] { return std::make_unique<MainDialog>(MainDialog::TrayHost::Absent); }, true},
    {"301 mirror dialog", [] { return std::unique_ptr<ui::Dialog>(CreateMirrorDialog(nullptr)); }, false},
    {"308 new folder", [] { return std::make_unique<NewFolderDialog>(nullptr, ""); }, false},
    {"211 addresses",
     [] {
       // None of the eight groups can be elided and the port has five digits, so the URL is about
       // as wide as an IPv6 one gets.
       return std::make_unique<AddressesDialog>(
           nullptr, std::vector<std::string>{"http://[2001:db8:1234:5678:9abc:def0:1234:5678]:65535/"});
     },
     false},
};

// Anything else, an edit field for example, gives an empty string, which the fit check skips.
QString TextOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
  return {};
}

// What a control covers: a plain label draws nothing but its text, so only
// the text's place counts; every other control covers its whole rectangle.
QRect Covered(QWidget* w, const QFontMetrics& metrics) {
  auto* label = qobject_cast<QLabel*>(w);
  // A frame is drawn along the label's edges, and an empty label has no text to locate, so both
  // count whole.
  if (!label || label->frameWidth() > 0 || label->text().isEmpty()) return w->geometry();
  // The label's alignment decides where the text lands. The result is in the label's own
  // coordinates, while geometry() is in the parent's, hence the shift: text at (0, 3) in a label
  // at (100, 40) covers from (100, 43).
  QRect text = metrics.boundingRect(label->contentsRect(), int(label->alignment()), label->text());
  return text.translated(w->pos());
}

class DialogLayoutTest : public ::testing::TestWithParam<Built> {
protected:
  // Runs before the test body builds its dialog, so settings looked up through this variable come
  // from the scratch folder. environment_ is declared after config_ and so is destroyed first,
  // while the folder object still exists.
  void SetUp() override { environment_.Set("XDG_CONFIG_HOME", config_.path()); }
  testsupport::ScratchFolder config_;
  testsupport::ScopedEnvironment environment_;
};

TEST_P(DialogLayoutTest, EveryControlInsideNoneOverAnotherEveryTextFits) {
  std::unique_ptr<ui::Dialog> dialog = GetParam().build();
  const ui::DialogTemplate& t = dialog->Template();
  // Measured from the template, not from a widget, so a control with a wrong font cannot loosen
  // its own check.
  QFont font = ui::TemplateFont(t.fontFace.c_str(), t.fontPoints);
  QFontMetrics metrics(font);
  QRect client(QPoint(0, 0), dialog->size());
  std::vector<std::pair<int, QWidget*>> controls;
  for (const ui::ControlTemplate& c : t.controls) controls.emplace_back(c.id, dialog->Control(c.id));
  for (auto [id, w] : controls) {
    SCOPED_TRACE(testing::Message() << GetParam().name << ", control " << id);
    // Stops the test here, as every later check dereferences the pointer.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(client.contains(w->geometry())) << "inside the dialog";
    // QFontInfo names the font really used, so both sides resolve to the same substitute where the
    // template's face is not installed.
    EXPECT_EQ(QFontInfo(w->font()).family(), QFontInfo(font).family()) << "drawn at the template font";
    QString text = TextOf(w);
    if (text.isEmpty()) continue;
    int width = metrics.horizontalAdvance(text);
    // What is left for the text once the margins go: a group box 200 pixels wide leaves 200 - 2 *
    // 8 = 184. TextOf gives text for three types only, so the last branch is sure to hold a
    // QLabel.
    int room = w->width();
    if (qobject_cast<QPushButton*>(w)) room -= 2 * dialog->DialogUnitsToPixelsX(kButtonRoomUnits);
    else if (qobject_cast<QGroupBox*>(w)) room -= 2 * kGroupTitleIndentPixels;
    else room -= dialog->DialogUnitsToPixelsX(kLabelRoomUnits) + 2 * qobject_cast<QLabel*>(w)->frameWidth();
    EXPECT_LE(width, room) << "\"" << text.toStdString() << "\" in " << w->width() << " pixels";
    if (!qobject_cast<QGroupBox*>(w)) {
      EXPECT_LE(metrics.height(), w->height()) << text.toStdString();
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    for (size_t j = i + 1; j < controls.size(); ++j) {
      QWidget *a = controls[i].second, *b = controls[j].second;
      SCOPED_TRACE(testing::Message() << GetParam().name << ": " << controls[i].first << " and " << controls[j].first);
      if (!Covered(a, metrics).intersects(Covered(b, metrics))) continue;
      // Whole rectangles are compared here, so a partial overlap fails. In a box spanning x 10 to
      // 110, a button 50 wide at x 20 is held, but one at x 90 sticks out.
      bool aHolds = qobject_cast<QGroupBox*>(a) && a->geometry().contains(b->geometry());
      bool bHolds = qobject_cast<QGroupBox*>(b) && b->geometry().contains(a->geometry());
      EXPECT_TRUE(aHolds || bHolds) << "overlap";
    }
  }
}

TEST_P(DialogLayoutTest, OnlyTheBoxesTheTemplateNamesAtAFixedSize) {
  std::unique_ptr<ui::Dialog> dialog = GetParam().build();
  Qt::WindowFlags flags = dialog->windowFlags();
  SCOPED_TRACE(GetParam().name);
  EXPECT_EQ(dialog->Template().minimizeBox, GetParam().minimizeBox);
  EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), GetParam().minimizeBox);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed size";
  // Qt turns autoDefault on for a push button inside a QDialog, which lets Enter press it, so each
  // one has to be switched off explicitly.
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isDefault() || b->autoDefault()) << "no button is a default button: " << b->text().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(AllTemplates, DialogLayoutTest, ::testing::ValuesIn(kDialogs));

// An owned dialog's template position counts from its owner's client area.
TEST(DialogPlacementTest, AnOwnedDialogIsPlacedFromItsOwner) {
  QWidget owner;
  // An origin away from (0, 0) keeps a position counted from the owner distinct from one counted
  // from the screen.
  owner.setGeometry(300, 200, 600, 400);
  owner.show();
  ui::Dialog owned(kMirrorDialogId, &owner);
  QPoint offset(owned.DialogUnitsToPixelsX(owned.Template().x), owned.DialogUnitsToPixelsY(owned.Template().y));
  EXPECT_EQ(owned.pos(), owner.mapToGlobal(offset));
  ui::Dialog alone(kMirrorDialogId);
  EXPECT_EQ(alone.pos(), offset) << "without owner: from the screen";
}

// A style that puts pictures on dialog buttons, as some desktops' do.
class ButtonIconStyle : public QProxyStyle {
public:
  ButtonIconStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

TEST(MessageBoxLookTest, TheDialogsFontAndAPlainOkButton) {
  QString styleBefore = QApplication::style()->name();
  // The application takes ownership of the new style and drops the old one, so only the old name
  // is kept, and the style is created again from it at the end.
  QApplication::setStyle(new ButtonIconStyle);
  MainDialog owner(MainDialog::TrayHost::Absent);
  // Without an owner the box has no parent to inherit a font from, yet it must look the same.
  for (ui::DialogHandle boxOwner : {static_cast<ui::DialogHandle>(&owner), ui::DialogHandle(nullptr)}) {
    auto box = ui::BuildMessageBox(boxOwner, "Mini Serveur WEB.\n", "Brimfell v1.6", ui::MessageIcon::Information);
    EXPECT_EQ(QFontInfo(box->font()).family(), QFontInfo(owner.font()).family());
    EXPECT_EQ(box->font().pixelSize(), owner.font().pixelSize());
    ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
    EXPECT_TRUE(box->button(QMessageBox::Ok)->icon().isNull()) << "no picture on OK";
  }
  QApplication::setStyle(styleBefore);
}

TEST(ListViewScrollTest, NewRowsAreScrolledIntoViewOthersKeepThePlace) {
  MainDialog dialog(MainDialog::TrayHost::Absent);
  dialog.show();
  auto* list = dynamic_cast<ui::ListView*>(dialog.Control(kConnectionList));
  ASSERT_NE(list, nullptr);
  ui::ListViewInsertColumn(&dialog, kConnectionList, 0, "N", 50);
  // An empty list asks for row -1, whose index is invalid, so it counts as not shown. The row must
  // lie wholly inside the viewport.
  auto lastRowShown = [&] {
    QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    return last.isValid() && list->viewport()->rect().contains(list->visualRect(last));
  };
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 20; ++i) ui::ListViewInsertItem(&dialog, kConnectionList, 1000, "row", round * 100 + i);
    // The count belongs to the condition, since the previous round's last row may still be in view
    // before the new ones arrive. Totals go 20, 40, 60, so following is also tested on a list that
    // already scrolls.
    EXPECT_TRUE(PollUntil([&] { return list->model()->rowCount() == round * 20 && lastRowShown(); }))
        << "round " << round;
  }
  list->scrollToTop();
  ui::ListViewSetItemText(&dialog, kConnectionList, 30, 0, "changed");
  // Waiting for the new text matters: read earlier, the scroll bar would still be at 0 whatever
  // the change did.
  EXPECT_TRUE(PollUntil([&] { return list->model()->index(30, 0).data().toString() == "changed"; }));
  EXPECT_EQ(list->verticalScrollBar()->value(), 0) << "a changed row moves nothing";
}

TEST(FolderBrowserScrollTest, OpensWithTheSelectedFolderInView) {
  testsupport::ScratchFolder scratch;
  // Names run from f1000 to f1149, all of one length, so f1140 sorts near the end, far below the
  // first screenful.
  for (int i = 0; i < 150; ++i) std::filesystem::create_directory(scratch.path() + "/f" + std::to_string(1000 + i));
  std::string chosen = scratch.path() + "/f1140";
  ui::FolderBrowser browser(nullptr, "Choix", [&](ui::FolderBrowser* b, ui::BrowseEvent event, const char*) {
    if (event == ui::BrowseEvent::Initialized) b->SelectPath(chosen.c_str());
  });
  // Queued before Run so that the checks execute inside the browser's own event loop; reject()
  // then ends it and lets the test finish.
  QTimer::singleShot(0, &browser, [&] {
    auto* tree = browser.findChild<QTreeView*>();
    bool inView = PollUntil([&] {
      QModelIndex current = tree->currentIndex();
      return current.isValid() && tree->viewport()->rect().contains(tree->visualRect(current));
    });
    EXPECT_TRUE(inView) << "the selection is scrolled into view";
    EXPECT_EQ(browser.SelectedPath().toStdString(), chosen);
    browser.reject();
  });
  browser.Run();
}

}  // namespace
}  // namespace brimfell
