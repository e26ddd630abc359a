// StartupThread: settings, socket layer and workers, the window's fields, then
// the listener, each failed step retried every 100 ms until it works or the
// user quits.
#include "server/engine/startup.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "config/served_folder.h"
#include "config/stored_settings.h"
#include "platform/event.h"
#include "platform/interface_addresses.h"
#include "platform/sockets.h"
#include "platform/system_info.h"
#include "platform/ui_thread.h"
#include "server/engine/access_log.h"
#include "server/engine/listen_addresses.h"
#include "server/engine/listen_failure.h"
#include "server/engine/network.h"
#include "server/engine/records.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"
#include "server/engine/service_announcer.h"

namespace brimfell {

namespace {

// Tries step until it succeeds; false when the user quit meanwhile.
template <typename Step, typename OnFailure>
bool RetryUntilDone(Step step, const char* failureText, OnFailure onFailure) {
  while (!step()) {
    if (quitRequested.load()) return false;
    serverHost->SetStatusText(failureText);
    onFailure();
    platform::SleepMs(kRetryIntervalMs);
  }
  return true;
}

template <typename Step>
bool RetryUntilDone(Step step, const char* failureText) {
  return RetryUntilDone(step, failureText, [] {});
}

// A --port given for this run wins over the stored one.
void ChoosePort() {
  if (!portFromCommandLine) listenPort = StoredPort();
  for (ListenerRecord* listener = listeners; listener; listener = listener->next) listener->port = listenPort;
}

void ShowFields() {
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  serverHost->ShowField(ServerField::Folder, folder);
  char text[32];
  std::snprintf(text, sizeof text, "%d", listenPort.load());
  serverHost->ShowField(ServerField::Port, text);
  platform::FormatIpv4(LocalHostAddress(), text, sizeof text);
  serverHost->ShowField(ServerField::Address, text);
}

// Once every listener is open, on the port really used. Listeners named
// by "bind" are announced on their own interfaces and families; a server
// bound to loopback alone is announced nowhere (see AnnounceScopes), and
// then nothing talks to the daemon. The port is announced again whenever
// it differs from the last announcement's.
void AnnounceService() {
  bool everyAddress = false;
  std::vector<platform::IpAddress> addresses;
  for (ListenerRecord* listener = listeners; listener; listener = listener->next) {
    everyAddress = everyAddress || listener->everyAddress;
    addresses.push_back(listener->address);
  }
  std::vector<AnnounceScope> scopes =
      AnnounceScopes(everyAddress, addresses,
                     everyAddress ? std::vector<platform::InterfaceAddress>{} : platform::ListInterfaceAddresses());
  if (scopes.empty()) return;
  if (!serviceAnnouncer) {
    char host[platform::kMaxPath] = "";
    platform::GetComputerName(host, sizeof host);
    serviceAnnouncer = std::make_unique<ServiceAnnouncer>(AnnouncedName(host[0] ? host : "localhost"));
  }
  serviceAnnouncer->Announce(listenPort.load(), scopes);
}

void RunStartup() {
  StartupThread();
  startupActive.store(false, std::memory_order_release);
}

}  // namespace

void StartupThread() {
  LoadSettings();
  if (!folderFromCommandLine.empty()) SetRootFolder(folderFromCommandLine.c_str());
  ChooseListenAddresses();
  ChoosePort();
  if (serverEnabled) {
    serverHost->SetStatusText("Initialisation Socket");
    if (!RetryUntilDone(InitSockets, "Impossible d'initialiser les sockets.Problème Firewall ?")) return;
    OpenAccessLog();
    if (!RetryUntilDone([] { return StartWorkers(ChosenWorkerCount()); }, "Erreur Allocation Mémoire")) return;
  } else {
    serverHost->SetStatusText("Serveur HTTP désactivé");
  }
  ShowFields();
  serverHost->MonitorSetupColumns();
  if (!serverEnabled) return;
  serverHost->SetStatusText("Ouverture Socket");
  ListenFailureReport report;
  // Each listener serves as soon as it is open; the others are tried again.
  ListenerRecord* failed = nullptr;
  if (!RetryUntilDone([&failed] { return OpenListeners(listeners, &failed); },
                      "Impossible de mettre le socket en écoute.Problème Firewall ?",
                      [&report, &failed] { report.Note(failed->openError, failed->port); })) {
    return;
  }
  serverHost->SetStatusText(kServingStatus);
  AnnounceService();
}

void StartStartupThread() {
  startupActive = true;
  startupThread = std::thread(RunStartup);
}

void WaitForStartupThread() {
  if (!startupThread.joinable()) return;
  platform::ServeUiRequestsUntil([] { return !startupActive.load(std::memory_order_acquire); });
  startupThread.join();
}

}  // namespace brimfell
