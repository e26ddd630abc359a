// The main window's behaviour, and the status, field and tray operations the
// engine calls in it.
#include "ui/main_dialog.h"

#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/eventfd.h>
#include <unistd.h>

#include "app/quit_sequence.h"
#include "app/shell_ops.h"
#include "app/startup.h"
#include "platform/ui_thread.h"
#include "server/network.h"
#include "ui/settings.h"

namespace brimfell {

namespace {

constexpr int kLeftButtonDown = 513;
constexpr int kRightButtonDown = 516;

std::atomic<DialogHandle> hostDialog{nullptr};
int terminationFd = -1;  // eventfd written by the signal handler.

void OnTerminationSignal(int) {
  uint64_t one = 1;
  ssize_t ignored = ::write(terminationFd, &one, sizeof one);
  (void)ignored;
}

}  // namespace

void SetHostDialog(DialogHandle dialog) { hostDialog = dialog; }
DialogHandle HostDialog() { return hostDialog; }

void SetStatusText(const char* text) {
  // Without a screen the status line is read where the program was started.
  if (ui::IsHeadless()) std::fprintf(stderr, "%s\n", text);
  ui::SetDlgItemText(hostDialog, kStatusLine, text);
}

void SetFieldText(DialogHandle dialog, int control, const char* text) {
  ui::SetDlgItemText(dialog, control, text);
  if (control == kFolderField) MarkFolderFieldFilled(dialog);
}

void TrayIconRemove(DialogHandle dialog) {
  platform::RunOnUiThread([dialog] {
    if (auto* main = dynamic_cast<MainDialog*>(dialog)) main->RemoveTrayIcon();
  });
}

MainDialog::MainDialog() : ui::Dialog(kMainDialogId) {}

void MainDialog::OnInitDialog() {
  SetHostDialog(this);
  AddTrayIcon();
  CreateDefaultListener();
  StartStartupThread(this);
  // Without a notification area a hidden window could never be shown again;
  // without a screen there is nobody to show it to.
  if (HasTray() || ui::IsHeadless()) StayHidden();
  char version[32];
  std::snprintf(version, sizeof version, "v %d.%d", versionMajor, versionMinor);
  ui::SetDlgItemText(this, kVersionLabel, version);
  WatchTerminationSignals();
}

void MainDialog::AddTrayIcon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(windowIcon(), this);
  tray_->setToolTip("Brimfell");
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) OnTrayMessage(kLeftButtonDown);
    else if (reason == QSystemTrayIcon::Context) OnTrayMessage(kRightButtonDown);
  });
  tray_->show();
}

void MainDialog::RemoveTrayIcon() {
  delete tray_;
  tray_ = nullptr;
}

void MainDialog::OnTrayMessage(int mouseMessage) {
  if (mouseMessage == kLeftButtonDown || mouseMessage == kRightButtonDown) show();
}

// SIGTERM and SIGINT quit as the Quit button does, so that a headless server
// ends through the same full sequence.
void MainDialog::WatchTerminationSignals() {
  terminationFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (terminationFd < 0) return;
  auto* watcher = new QSocketNotifier(terminationFd, QSocketNotifier::Read, this);
  connect(watcher, &QSocketNotifier::activated, this, [this, watcher] {
    watcher->setEnabled(false);
    OnCommand(kQuitButton);
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void MainDialog::OnCommand(int id) {
  if (id == kQuitButton) {
    RunQuitSequence(this);
    EndDialog(0);
  }
  // Every other command, Enter and Escape among them, does nothing.
}

void MainDialog::OnClose() {
  SaveSettings(this);
  if (HasTray()) hide();
  else showMinimized();
}

bool MainDialog::OnMinimize() {
  if (!HasTray()) return false;
  hide();
  return true;
}

void MainDialog::OnSocketMessage(platform::Socket socket, uint32_t lParam) { OnSocketEvent(this, socket, lParam); }

}  // namespace brimfell
