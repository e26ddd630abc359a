// The main window: it hosts the server engine, hides behind its tray icon,
// and is the window to which every socket message is addressed.
#pragma once

#include "ui/dialog.h"

class QSystemTrayIcon;

namespace brimfell {

constexpr int kMainDialogId = 201;
constexpr int kQuitButton = 234;
constexpr int kVersionLabel = 238;
constexpr int kTrayIconCommand = 1004;  // Tray presses arrive as this command.
constexpr int versionMajor = 1;
constexpr int versionMinor = 6;

class MainDialog : public ui::Dialog {
public:
  MainDialog();
  void RemoveTrayIcon();
  // A press on the tray icon; mouseMessage 513 (left) or 516 (right) shows.
  void OnTrayMessage(int mouseMessage);
  bool HasTray() const { return tray_ != nullptr; }

protected:
  void OnInitDialog() override;
  void OnCommand(int id) override;
  void OnClose() override;
  bool OnMinimize() override;
  void OnSocketMessage(platform::Socket socket, uint32_t lParam) override;

private:
  void AddTrayIcon();
  void WatchTerminationSignals();

  QSystemTrayIcon* tray_ = nullptr;  // Owned by the dialog (Qt parent).
};

}  // namespace brimfell
