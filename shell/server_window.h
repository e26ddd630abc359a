// The engine's host over a window of template 201: its status line, fields and
// connection list, error boxes, and the window as the listeners' notification target.
#pragma once

#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <mutex>
#include <string>

#include "server/engine/server_host.h"
#include "toolkit/dialog.h"

namespace brimfell {

class ServerWindow : public ServerHost {
public:
  explicit ServerWindow(ui::Dialog* window) : window_(window) {}

  // From now on the icon's tip is name and, under it, the status line, so
  // that a server which cannot start says so without its window (user-
  // interface thread; the icon stays the window's).
  void ShowStatusIn(QSystemTrayIcon* tray, const char* name);

  void SetStatusText(const char* text) override;
  void ShowField(ServerField field, const char* text) override;
  void MonitorSetupColumns() override;
  void MonitorApply(const MonitorChange* changes, int count) override;
  void ShowError(const char* text) override;

  // Checks the served folder and, while it is wrong, shows what is wrong in
  // place of the serving status (any thread). A new wrong state also goes to
  // standard error. Does nothing until start-up has shown the folder, or
  // the user applied one (applied).
  void CheckServedFolder(bool applied = false);

private:
  // True when text differs from the status last written to standard error.
  bool IsNewStatus(const char* text);
  // The engine's status, or the folder's trouble while the engine serves.
  void ShowStatus();

  ui::Dialog* window_;              // Not owned; the window owns this host.
  QPointer<QSystemTrayIcon> tray_;  // Not owned; null once the window removed it. User-interface thread.
  QString trayName_;
  std::mutex statusLock_;  // The status comes from start-up and from the user-interface thread.
  std::string lastStatus_;
  // Under statusLock_: the engine's last status, the folder's trouble (empty
  // while it is usable), and whether start-up has shown the folder yet.
  std::string engineStatus_;
  std::string folderTrouble_;
  bool folderShown_ = false;
};

}  // namespace brimfell
