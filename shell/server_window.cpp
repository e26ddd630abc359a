// The main window as the engine sees it.
#include "shell/server_window.h"

#include <cstdio>

#include "config/folder_state.h"
#include "config/served_folder.h"
#include "platform/ui_thread.h"
#include "shell/addresses_dialog.h"
#include "shell/connection_monitor.h"
#include "shell/control_ids.h"
#include "shell/settings.h"

namespace brimfell {

namespace {

int ControlOf(ServerField field) {
  switch (field) {
    case ServerField::Address: return kAddressField;
    case ServerField::Port: return kPortField;
    case ServerField::Folder: return kFolderField;
  }
  return 0;
}

}  // namespace

// Called from the window's constructor, before the engine starts: SetStatusText reads trayName_ on
// its caller's thread without a lock.
void ServerWindow::ShowStatusIn(QSystemTrayIcon* tray, const char* name) {
  tray_ = tray;
  trayName_ = QString::fromUtf8(name);
}

// Comparing and storing under one lock keeps two threads from both reporting the same text. Only
// the last text counts: A, A, B, A gives true, false, true, true.
bool ServerWindow::IsNewStatus(const char* text) {
  std::lock_guard<std::mutex> guard(statusLock_);
  if (lastStatus_ == text) return false;
  lastStatus_ = text;
  return true;
}

void ServerWindow::SetStatusText(const char* text) {
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    engineStatus_ = text;
  }
  ShowStatus();
}

void ServerWindow::ShowStatus() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    text = !folderTrouble_.empty() && engineStatus_ == kServingStatus ? folderTrouble_ : engineStatus_;
  }
  // Without a screen the status line is read where the program was started;
  // a retry loop repeats its text ten times a second, which says nothing new.
  if (ui::IsHeadless() && IsNewStatus(text.c_str())) std::fprintf(stderr, "%s\n", text.c_str());
  ui::SetControlText(window_, kStatusLine, text.c_str());
  QString tip = trayName_ + "\n" + QString::fromStdString(text);
  platform::RunOnUiThread([this, &tip] {
    if (tray_) tray_->setToolTip(tip);
  });
}

void ServerWindow::CheckServedFolder(bool applied) {
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  std::string trouble = FolderStateText(CheckFolderState(folder), folder);
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    if (applied) folderShown_ = true;
    if (!folderShown_ || trouble == folderTrouble_) return;
    folderTrouble_ = trouble;
  }
  // With a screen the status line is not on standard error: the trouble is.
  if (!trouble.empty() && !ui::IsHeadless()) std::fprintf(stderr, "%s\n", trouble.c_str());
  ShowStatus();
}

void ServerWindow::ShowField(ServerField field, const char* text) {
  ui::SetControlText(window_, ControlOf(field), text);
  if (field == ServerField::Address) {
    // The field shows one address; its tip names the first URL to give.
    platform::RunOnUiThread([this] {
      std::vector<std::string> urls = CurrentAddressUrls();
      QString tip = urls.empty() ? QString::fromUtf8(kNoAddressText) : QString::fromStdString(urls[0]);
      if (QWidget* address = window_->Control(kAddressField))
        address->setToolTip(tip + QString::fromUtf8("\nUn clic : toutes les adresses et leur code QR"));
    });
  }
  if (field != ServerField::Folder) return;
  MarkFolderFieldFilled(window_);
  {
    std::lock_guard<std::mutex> guard(statusLock_);
    folderShown_ = true;
  }
  CheckServedFolder();
}

// The qualifier picks the free function; unqualified, the name would find this member.
void ServerWindow::MonitorSetupColumns() { brimfell::MonitorSetupColumns(window_); }

void ServerWindow::MonitorApply(const MonitorChange* changes, int count) {
  brimfell::MonitorApply(window_, changes, count);
}

void ServerWindow::ShowError(const char* text) { ui::MessageBox(nullptr, text, "Brimfel", ui::MessageIcon::Error); }

}  // namespace brimfell
