// The main window: it hosts the server engine, hides behind its tray icon,
// and is the window to which every listener's notification is addressed.
#pragma once

#include <QCursor>

#include "platform/version.h"
#include "shell/contact_link.h"
#include "shell/control_ids.h"
#include "shell/server_window.h"
#include "toolkit/dialog.h"

class QSystemTrayIcon;
class QTimer;

namespace brimfell {

// The "v 1.6" label and the about box's caption: the build's own number.
constexpr int versionMajor = platform::kVersionMajor;
constexpr int versionMinor = platform::kVersionMinor;

constexpr const char* kApplicationName = "Brimfell";
constexpr const char* kChooserTitle = "Choix d'un répertoire de destination";
constexpr const char* kLinkCursorPicture = ":/pictures/118.xpm";
constexpr int kLinkCursorHotX = 13;
constexpr int kLinkCursorHotY = 9;

class MainDialog : public ui::Dialog {
public:
  // Whether a notification area hosts the tray icon: asked of the desktop,
  // or stated by a host that knows better (tests run without a desktop).
  enum class TrayHost { Detect, Present, Absent };

  explicit MainDialog(TrayHost trayHost = TrayHost::Detect);
  void RemoveTrayIcon();
  // A mouse message from the tray icon; 513 (left press) and 516 (right
  // press) show the window, every other one is ignored.
  void OnTrayMessage(int mouseMessage);
  // Shows the window in front, also from minimised: a press on the icon, or
  // a second start of the program.
  void BringUp();
  bool HasTray() const { return trayHosted_; }
  const LinkArea& ContactLinkArea() const { return linkArea_; }

protected:
  void OnInitDialog() override;
  void OnCommand(int id) override;
  void OnClose() override;
  void OnMinimize() override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // A press in the IP field opens the "Adresses" dialog.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildIcons();
  void BuildTrayIcon();
  void BuildContactLink();
  void BuildVersionLabel();
  void BuildFieldColours();
  void ConnectSignals();
  void WatchTerminationSignals();

  void ChooseServedFolder();
  void ApplyServedFolder();  // The field's folder served and saved now, and checked.
  void OpenMirrorDialog();
  bool OnLink(QMouseEvent* event);  // Sets the link cursor, or puts the usual one back.

  bool trayHosted_ = false;
  QSystemTrayIcon* tray_ = nullptr;  // Owned by the dialog (Qt parent); null once removed.
  QCursor linkCursor_;
  bool hasLinkCursor_ = false;
  LinkArea linkArea_;
  ServerWindow server_;            // The engine's view of this window.
  QTimer* folderWatch_ = nullptr;  // Checks the served folder: a missing one may appear. Owned by the dialog.
};

}  // namespace brimfell
