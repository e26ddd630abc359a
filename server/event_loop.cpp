// Socket messages on the user-interface thread, the ring that carries them to
// the worker, and the worker's loop.
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "platform/ui_thread.h"
#include "server/connection_timeouts.h"
#include "server/network.h"
#include "server/request_handler.h"
#include "server/server_state.h"
#include "server/socket_event_ring.h"
#include "server/socket_table.h"

namespace brimfell {

namespace {

// Set while the user-interface thread is inside a push: a full ring makes it
// serve requests meanwhile, and a sweep's push must not nest in that one.
bool pushing = false;

void ReportLargeSocket(uint32_t socket) {
  if (socket > kMaxReportedSocket) {
    serverHost->ShowError("Dépassement taille max socket");
  }
}

void ServerWorker(SocketEventRing* events) {
  uint32_t socket;
  while (WaitRingValue(events, &socket)) {
    if (socket == kSweepMark) {
      CloseTimedOutConnections();
      ReleaseRingSlot(events);
      continue;
    }
    ReportLargeSocket(socket);
    SocketRecord* record = GetSocketSlot(static_cast<platform::Socket>(socket));
    if (record && !record->isListener) HandleSocketEvent(static_cast<ConnectionRecord*>(record));
    ReleaseRingSlot(events);
  }
  workerActive.store(false, std::memory_order_release);
}

}  // namespace

void OnSocketEvent(platform::Socket socket, uint32_t eventCode) {
  switch (eventCode & 0xFFFF) {
    case platform::kFdAccept: {
      SocketRecord* record = GetSocketSlot(socket);
      if (!record || !record->isListener) return;
      if (!AcceptConnection(static_cast<ListenerRecord*>(record))) {
        serverHost->SetStatusText("Erreur initialisation connexion");
      }
      return;
    }
    case platform::kFdRead:
    case platform::kFdWrite:
    case platform::kFdClose:
      PushSocketEvent(socket);
      return;
    default:
      return;
  }
}

void PushSocketEvent(platform::Socket socket) {
  if (!ring) return;
  pushing = true;
  PushToRing(ring, static_cast<uint32_t>(socket));
  pushing = false;
}

void PushSweepMark() {
  if (ring && !pushing) PushToRing(ring, kSweepMark);
}

void StartWorker() {
  auto* events = new SocketEventRing;
  workerActive = true;
  // The ring is published to the user-interface thread only once the worker
  // that drains it runs.
  worker = std::thread(ServerWorker, events);
  platform::RunOnUiThread([events] { ring = events; });
  StartTimeoutSweeps();
}

void StopWorker() {
  SocketEventRing* events = ring;
  if (!events) return;
  StopTimeoutSweeps();
  StopRing(events);
  ring = nullptr;
  // The worker may be in the middle of a response, waiting on a request to
  // this thread: keep serving those until it has left its loop.
  platform::ServeUiRequestsUntil([] { return !workerActive.load(std::memory_order_acquire); });
  worker.join();
  delete events;
}

}  // namespace brimfell
