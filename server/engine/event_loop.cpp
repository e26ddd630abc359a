// The listeners' notifications on the user-interface thread (accepts), the
// ring that carries connection events to the worker, and the worker's loop,
// which fills the ring itself from the readiness of the connections.
#include <atomic>
#include <memory>
#include <new>
#include <thread>

#include "platform/notifier.h"
#include "platform/ui_thread.h"
#include "server/engine/access_log.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/network.h"
#include "server/engine/request_handler.h"
#include "server/engine/server_state.h"
#include "server/engine/socket_event_ring.h"
#include "server/engine/socket_table.h"

namespace brimfell {

namespace {

void SweepIfDue() {
  if (sweepDue.load(std::memory_order_relaxed) && sweepDue.exchange(false)) CloseTimedOutConnections();
}

// What the worker owns: its flags between events and the scratch it lends
// to each event's handling.
struct WorkerState {
  bool largeSocketReported = false;  // The box about a socket value past the limit has been asked for.
  WorkerScratch scratch;
};

// A connection whose socket value is past kMaxReportedSocket (the
// largestServedSocket a test may lower) is closed, and the user is told
// once, by a box the user-interface thread shows: the worker never waits for
// a click, and every other client is served meanwhile.
void RefuseLargeSocket(ConnectionRecord* connection, WorkerState* state) {
  CloseConnection(connection);
  if (state->largeSocketReported) return;
  state->largeSocketReported = true;
  platform::PostToUiThread([] {
    if (serverHost) serverHost->ShowError("Dépassement taille max socket");
  });
}

// Each event is queued with its kind and the generation of the record its
// socket value names now: the connection it happened to, which is still
// open (the events of a closed descriptor never reach the wait).
void PushSocketEvent(void* events, platform::Socket socket, uint32_t eventCode) {
  PushToRing(static_cast<SocketEventRing*>(events), QueuedEvent(socket, eventCode));
}

// Runs on the worker once the ring is empty: waits for the connections'
// events and queues them in their order. One wait brings far fewer events
// than the ring holds, so the worker never waits on itself for room.
void RefillRing(SocketEventRing* events) {
  SweepIfDue();
  // The answers' lines leave in batches; an idle worker's, at the next sweep.
  if (accessLog) accessLog->FlushIfDue(SteadyMilliseconds());
  platform::WaitConnectionEvents(PushSocketEvent, events);
}

void ServerWorker(SocketEventRing* events) {
  // Some 100 KB: on the heap rather than on the thread's stack.
  auto state = std::make_unique<WorkerState>();
  SocketEvent event;
  while (WaitRingValue(events, &event, RefillRing)) {
    if (ConnectionRecord* connection = ConnectionOfEvent(event)) {
      if (event.socket > largestServedSocket.load(std::memory_order_relaxed)) {
        RefuseLargeSocket(connection, state.get());
      } else {
        ShowConnectionRow(connection);
        HandleSocketEvent(&state->scratch, connection, event.code);
      }
    }
    ReleaseRingSlot(events);
    // A busy ring never empties: the sweep must not wait for it to.
    SweepIfDue();
  }
  workerActive.store(false, std::memory_order_release);
}

}  // namespace

SocketEvent QueuedEvent(platform::Socket socket, uint32_t eventCode) {
  SocketEvent event{static_cast<uint32_t>(socket), eventCode, 0};
  SocketRecord* record = GetSocketSlot(socket);
  if (record && !record->isListener) event.generation = static_cast<ConnectionRecord*>(record)->generation;
  return event;
}

ConnectionRecord* ConnectionOfEvent(const SocketEvent& event) {
  SocketRecord* record = GetSocketSlot(static_cast<platform::Socket>(event.socket));
  if (!record || record->isListener) return nullptr;
  auto* connection = static_cast<ConnectionRecord*>(record);
  return connection->generation == event.generation ? connection : nullptr;
}

void OnSocketEvent(platform::Socket socket, uint32_t eventCode) {
  if (eventCode != platform::kConnectionWaiting) return;
  SocketRecord* record = GetSocketSlot(socket);
  if (!record || !record->isListener) return;
  AcceptPendingConnections(static_cast<ListenerRecord*>(record));
}

void RequestTimeoutSweep() {
  sweepDue.store(true);
  platform::InterruptConnectionWait();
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
  platform::InterruptConnectionWait();
  ring = nullptr;
  // The worker may be in the middle of a response, waiting on a request to
  // this thread: keep serving those until it has left its loop.
  platform::ServeUiRequestsUntil([] { return !workerActive.load(std::memory_order_acquire); });
  worker.join();
  delete events;
}

}  // namespace brimfell
