// Socket messages on the user-interface thread (accepts), the ring that
// carries connection events to the worker, and the worker's loop, which
// fills the ring itself from the readiness of the connections.
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "platform/ui_thread.h"
#include "server/access_log.h"
#include "server/connection_timeouts.h"
#include "server/network.h"
#include "server/request_handler.h"
#include "server/server_state.h"
#include "server/socket_event_ring.h"
#include "server/socket_table.h"

namespace brimfell {

namespace {

void SweepIfDue() {
  if (sweepDue.load(std::memory_order_relaxed) && sweepDue.exchange(false)) CloseTimedOutConnections();
}

void ReportLargeSocket(uint32_t socket) {
  if (socket > kMaxReportedSocket) {
    serverHost->ShowError("Dépassement taille max socket");
  }
}

// The three event kinds are queued alike: the worker cannot tell them apart.
void PushSocketEvent(void* events, platform::Socket socket, uint32_t /*eventCode*/) {
  PushToRing(static_cast<SocketEventRing*>(events), static_cast<uint32_t>(socket));
}

// Runs on the worker once the ring is empty: waits for the connections'
// events and queues them in their order. One wait brings far fewer events
// than the ring holds, so the worker never waits on itself for room.
void RefillRing(SocketEventRing* events) {
  SweepIfDue();
  // The answers' lines leave in batches; an idle worker's, at the next sweep.
  if (accessLog) accessLog->FlushIfDue(SteadyMilliseconds());
  platform::WaitSocketMessages(PushSocketEvent, events);
}

void ServerWorker(SocketEventRing* events) {
  uint32_t socket;
  while (WaitRingValue(events, &socket, RefillRing)) {
    ReportLargeSocket(socket);
    SocketRecord* record = GetSocketSlot(static_cast<platform::Socket>(socket));
    if (record && !record->isListener) {
      auto* connection = static_cast<ConnectionRecord*>(record);
      ShowConnectionRow(connection);
      HandleSocketEvent(connection);
    }
    ReleaseRingSlot(events);
    // A busy ring never empties: the sweep must not wait for it to.
    SweepIfDue();
  }
  workerActive.store(false, std::memory_order_release);
}

}  // namespace

void OnSocketEvent(platform::Socket socket, uint32_t eventCode) {
  if ((eventCode & 0xFFFF) != platform::kFdAccept) return;
  SocketRecord* record = GetSocketSlot(socket);
  if (!record || !record->isListener) return;
  AcceptPendingConnections(static_cast<ListenerRecord*>(record));
}

void RequestTimeoutSweep() {
  sweepDue.store(true);
  platform::InterruptSocketWait();
}

void StartWorker() {
  auto* events = new SocketEventRing;
  workerActive = true;
  worker = std::thread(ServerWorker, events);
  platform::RunOnUiThread([events] { ring = events; });
  StartTimeoutSweeps();
}

void StopWorker() {
  SocketEventRing* events = ring;
  if (!events) return;
  StopTimeoutSweeps();
  StopRing(events);
  platform::InterruptSocketWait();
  ring = nullptr;
  // The worker may be in the middle of a response, waiting on a request to
  // this thread: keep serving those until it has left its loop.
  platform::ServeUiRequestsUntil([] { return !workerActive.load(std::memory_order_acquire); });
  worker.join();
  delete events;
}

}  // namespace brimfell
