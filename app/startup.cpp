// StartupThread: settings, socket layer and worker, the window's fields, then
// the listener, each failed step retried every 100 ms until it works or the
// user quits.
#include "app/startup.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/process_state.h"
#include "app/shell_ops.h"
#include "platform/event.h"
#include "platform/sockets.h"
#include "platform/ui_thread.h"
#include "server/network.h"

namespace brimfell {

namespace {

std::thread startupThread;
std::atomic<bool> startupActive{false};  // Cleared by the thread as its last step.

// Tries step until it gives 1; false when the user quit meanwhile.
template <typename Step>
bool RetryUntilDone(Step step, const char* failureText) {
  while (!step()) {
    if (quitRequested.load()) return false;
    SetStatusText(failureText);
    platform::SleepMs(kRetryIntervalMs);
  }
  return true;
}

void ShowFields(ui::DialogHandle dialog) {
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  SetFieldText(dialog, kFolderField, folder);
  listenPort = 80;
  char text[32];
  std::snprintf(text, sizeof text, "%d", listenPort.load());
  SetFieldText(dialog, kPortField, text);
  platform::FormatIpv4(LocalHostAddress(), text, sizeof text);
  SetFieldText(dialog, kAddressField, text);
}

void RunStartup(ui::DialogHandle dialog) {
  StartupThread(dialog);
  startupActive.store(false, std::memory_order_release);
}

}  // namespace

void StartupThread(ui::DialogHandle dialog) {
  LoadSettings();
  if (serverEnabled) {
    SetStatusText("Initialisation Socket");
    if (!RetryUntilDone(InitSockets, "Impossible d'initialiser les sockets.Problème Firewall ?")) return;
    StartWorker(dialog);
  } else {
    SetStatusText("Serveur HTTP désactivé");
  }
  ShowFields(dialog);
  MonitorSetupColumns(dialog);
  if (!serverEnabled) return;
  SetStatusText("Ouverture Socket");
  if (!RetryUntilDone([dialog] { return OpenListener(listeners, dialog); },
                      "Impossible de mettre le socket en écoute.Problème Firewall ?")) {
    return;
  }
  SetStatusText("Brimfell correctement initialisé");
}

void StartStartupThread(ui::DialogHandle dialog) {
  startupActive = true;
  startupThread = std::thread(RunStartup, dialog);
}

void WaitForStartupThread() {
  if (!startupThread.joinable()) return;
  platform::ServeUiRequestsUntil([] { return !startupActive.load(std::memory_order_acquire); });
  startupThread.join();
}

}  // namespace brimfell
