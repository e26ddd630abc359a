// The main window's behaviour, and the status, field and tray operations the
// engine calls in it.
#include "shell/main_dialog.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "platform/ui_thread.h"
#include "server/engine/network.h"
#include "server/engine/server_lifecycle.h"
#include "shell/about_box.h"
#include "shell/addresses_dialog.h"
#include "shell/application_icon.h"
#include "shell/folder_chooser.h"
#include "shell/mirror_dialog.h"
#include "shell/quit_sequence.h"
#include "shell/settings.h"
#include "toolkit/tray_icon.h"

namespace brimfell {

namespace {

constexpr QRgb kLinkColour = qRgb(0, 0, 255);  // The contact address reads as a link.
// How soon a folder that appears (a disk mounted, a folder made) or becomes
// readable is told as served: one open a second costs nothing.
constexpr int kFolderCheckMs = 1000;

int terminationFd = -1;  // eventfd written by the signal handler; made once by the window.

void OnTerminationSignal(int) {
  uint64_t one = 1;
  ssize_t ignored = ::write(terminationFd, &one, sizeof one);
  (void)ignored;
}

// A quit asked for while a dialog runs over the window would wait for the
// user to close it; ending them lets their loops return into ours.
void EndNestedDialogs(QWidget* mainWindow) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog && dialog != mainWindow && dialog->isVisible()) dialog->done(0);
  }
}

bool TrayHosted(MainDialog::TrayHost host) {
  switch (host) {
    case MainDialog::TrayHost::Present: return true;
    case MainDialog::TrayHost::Absent: return false;
    case MainDialog::TrayHost::Detect: break;
  }
  return ui::TrayAvailable();
}

}  // namespace

MainDialog::MainDialog(TrayHost trayHost)
    : ui::Dialog(kMainDialogId), trayHosted_(TrayHosted(trayHost)), server_(this) {
  BuildIcons();
  BuildTrayIcon();
  BuildContactLink();
  BuildVersionLabel();
  BuildFieldColours();
  ConnectSignals();
}

void MainDialog::BuildIcons() {
  // Nothing is said when a picture is missing: the window keeps Qt's own.
  QIcon icon = ApplicationIcon();
  if (!icon.isNull()) setWindowIcon(icon);
  QPixmap cursor(kLinkCursorPicture);
  hasLinkCursor_ = !cursor.isNull();
  if (hasLinkCursor_) linkCursor_ = QCursor(cursor, kLinkCursorHotX, kLinkCursorHotY);
}

void MainDialog::BuildTrayIcon() {
  if (!trayHosted_) return;
  tray_ = ui::TrayIconAdd(this, windowIcon(), kApplicationName);
  server_.ShowStatusIn(tray_, kApplicationName);
}

void MainDialog::BuildContactLink() {
  auto* label = qobject_cast<QLabel*>(Control(kContactLabel));
  if (!label) return;
  label->setText(QString::fromUtf8(contactAddress));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgb(kLinkColour));
  label->setPalette(palette);
  // The label lets the mouse through, so the window hears moves over it.
  setMouseTracking(true);
  QRect r = label->geometry();
  linkArea_ = LinkArea{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

void MainDialog::BuildVersionLabel() {
  char version[32];
  std::snprintf(version, sizeof version, "v %d.%d", versionMajor, versionMinor);
  ui::SetControlText(this, kVersionLabel, version);
}

// Read-only fields show on the window's own face, as labels do: only the
// folder can be typed into.
void MainDialog::BuildFieldColours() {
  // The address caption starts a pixel off the group's frame; a small indent
  // keeps its letters off the line.
  if (auto* caption = qobject_cast<QLabel*>(Control(kAddressCaption))) caption->setIndent(2);
  for (int id : {kAddressField, kPortField}) {
    auto* edit = qobject_cast<QLineEdit*>(Control(id));
    if (!edit) continue;
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
  }
}

void MainDialog::ConnectSignals() {
  if (QWidget* address = Control(kAddressField)) {
    address->installEventFilter(this);
    address->setCursor(Qt::PointingHandCursor);
  }
  // Enter in "Répertoire Source" serves and saves what it holds.
  if (auto* folder = qobject_cast<QLineEdit*>(Control(kFolderField))) {
    connect(folder, &QLineEdit::returnPressed, this, [this] { ApplyServedFolder(); });
  }
  if (tray_) {
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayMessage(ui::MouseMessageOf(reason)); });
  }
}

void MainDialog::OnInitDialog() {
  StartServer(&server_);
  folderWatch_ = new QTimer(this);
  connect(folderWatch_, &QTimer::timeout, this, [this] { server_.CheckServedFolder(); });
  folderWatch_->start(kFolderCheckMs);
  // Without a notification area a hidden window could never be shown again;
  // without a screen there is nobody to show it to.
  if (HasTray() || ui::IsHeadless()) StayHidden();
  WatchTerminationSignals();
}

void MainDialog::RemoveTrayIcon() {
  ui::TrayIconDelete(tray_);
  tray_ = nullptr;
}

void MainDialog::OnTrayMessage(int mouseMessage) {
  if (mouseMessage != ui::kMouseLeftDown && mouseMessage != ui::kMouseRightDown) return;
  BringUp();
}

void MainDialog::BringUp() { ShowNormal(); }

// SIGTERM and SIGINT quit as the Quit button does, so that a headless server
// ends through the same full sequence.
void MainDialog::WatchTerminationSignals() {
  terminationFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (terminationFd < 0) return;
  auto* watcher = new QSocketNotifier(terminationFd, QSocketNotifier::Read, this);
  connect(watcher, &QSocketNotifier::activated, this, [this, watcher] {
    watcher->setEnabled(false);
    EndNestedDialogs(this);
    OnCommand(kQuitButton);
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void MainDialog::OnCommand(int id) {
  switch (id) {
    case kQuitButton:
      RunQuitSequence(this, &server_);
      EndDialog(0);
      break;
    case kAboutButton: ShowAboutBox(this); break;
    case kMirrorButton:
      // The mirror writes into the folder the box shows.
      SaveSettings(this);
      OpenMirrorDialog();
      break;
    case kChooseFolderButton: ChooseServedFolder(); break;
    default: break;  // Enter and Escape among them: nothing (Enter in the folder field is its own).
  }
}

// A folder chosen is served at once; a cancel changes nothing.
void MainDialog::ChooseServedFolder() {
  char folder[ui::kMaxText];
  ui::GetControlText(this, kFolderField, folder, sizeof folder);
  if (!ChooseFolder(this, kChooserTitle, folder)) return;
  ui::SetControlText(this, kFolderField, folder);
  ApplyServedFolder();
}

void MainDialog::ApplyServedFolder() {
  ApplyFolderField(this);
  server_.CheckServedFolder(true);
}

// The one place that opens the mirror dialog, modal over this window.
void MainDialog::OpenMirrorDialog() { ShowMirrorDialog(this); }

void MainDialog::OnClose() {
  SaveSettings(this);
  if (HasTray()) hide();
  else showMinimized();
}

// Without a notification area the window stays minimised where the desktop
// can bring it back.
void MainDialog::OnMinimize() {
  if (HasTray()) hide();
}

bool MainDialog::OnLink(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  if (!IsOnLink(linkArea_, at.x(), at.y())) {
    unsetCursor();
    return false;
  }
  if (hasLinkCursor_) setCursor(linkCursor_);
  return true;
}

void MainDialog::mouseMoveEvent(QMouseEvent* event) {
  if (OnLink(event)) event->accept();
  else ui::Dialog::mouseMoveEvent(event);
}

bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Control(kAddressField) && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ShowAddressesDialog(this);
    return true;
  }
  return ui::Dialog::eventFilter(watched, event);
}

void MainDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnLink(event)) {
    OpenContactLink();
    event->accept();
    return;
  }
  ui::Dialog::mousePressEvent(event);
}

}  // namespace brimfell
