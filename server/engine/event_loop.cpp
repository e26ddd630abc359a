// The serving threads: each worker's loop, which fills its own ring from its
// watch set and drains it, taking new connections from the listeners and
// the events of the connections it accepted; their start and their stop.
#include <pthread.h>
#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include "config/stored_settings.h"
#include "platform/notifier.h"
#include "platform/system_info.h"
#include "platform/ui_thread.h"
#include "server/engine/access_log.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/network.h"
#include "server/engine/request_handler.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"
#include "server/engine/socket_event_ring.h"
#include "server/engine/socket_table.h"

namespace brimfell {

namespace {

// A connection whose socket value is past kMaxReportedSocket (the
// largestServedSocket a test may lower) is closed, and the user is told
// once, by a box the user-interface thread shows: the worker never waits for
// a click, and every other client is served meanwhile.
void RefuseLargeSocket(ConnectionRecord* connection) {
  CloseConnection(connection);
  if (largeSocketReported.exchange(true)) return;
  platform::PostToUiThread([] {
    if (serverHost) serverHost->ShowError("Dépassement taille max socket");
  });
}

// Each event is queued with its kind and the generation of the record its
// socket value names now: the connection it happened to, which is still
// open (the events of a closed descriptor never reach the wait).
void PushSocketEvent(void* context, platform::Socket socket, uint32_t eventCode) {
  PushToRing(static_cast<WorkerRecord*>(context)->ring, QueuedEvent(socket, eventCode));
}

// Runs on the worker once its ring is empty: sweeps when a sweep is due,
// then waits for the events of its sockets (until the next sweep at most)
// and queues them in their order. One wait brings far fewer events than the
// ring holds, so the worker never waits on itself for room.
void RefillRing(void* context) {
  auto* worker = static_cast<WorkerRecord*>(context);
  int64_t now = SteadyMilliseconds();
  if (now >= worker->nextSweepAt) {
    CloseTimedOutConnections(worker, now);
    worker->nextSweepAt = now + SweepPeriodMilliseconds();
  }
  // The answers' lines leave in batches; an idle worker's, at the next sweep.
  if (accessLog) accessLog->FlushIfDue(now);
  ApplyMonitorChanges(&worker->monitor);
  platform::WaitConnectionEvents(worker->watch, static_cast<int>(worker->nextSweepAt - now), PushSocketEvent, worker);
}

void HandleQueuedEvent(WorkerRecord* worker, const SocketEvent& event) {
  auto socket = static_cast<platform::Socket>(event.socket);
  if (event.code == platform::kConnectionWaiting) {
    SocketRecord* record = GetSocketSlot(socket);
    if (record && record->isListener) AcceptPendingConnections(worker, static_cast<ListenerRecord*>(record));
    return;
  }
  ConnectionRecord* connection = ConnectionOfEvent(worker, event);
  if (!connection) return;
  if (event.socket > largestServedSocket.load(std::memory_order_relaxed)) {
    RefuseLargeSocket(connection);
    return;
  }
  ShowConnectionRow(connection);
  HandleSocketEvent(&worker->scratch, connection, event.code);
}

void ServerWorker(WorkerRecord* worker) {
  // Named for top, perf and the tests that count the workers.
  pthread_setname_np(pthread_self(), kWorkerThreadName);
  worker->nextSweepAt = SteadyMilliseconds() + SweepPeriodMilliseconds();
  SocketEvent event;
  while (WaitRingValue(worker->ring, &event, RefillRing, worker)) {
    HandleQueuedEvent(worker, event);
    ReleaseRingSlot(worker->ring);
  }
  ApplyMonitorChanges(&worker->monitor);
  worker->active.store(false, std::memory_order_release);
}

void FreeWorker(WorkerRecord* worker) {
  CloseWorkerConnections(worker);
  platform::DestroyWatchSet(worker->watch);
  delete worker->ring;
  delete worker;
}

}  // namespace

SocketEvent QueuedEvent(platform::Socket socket, uint32_t eventCode) {
  SocketEvent event{static_cast<uint32_t>(socket), eventCode, 0};
  SocketRecord* record = GetSocketSlot(socket);
  if (record && !record->isListener) event.generation = static_cast<ConnectionRecord*>(record)->generation;
  return event;
}

ConnectionRecord* ConnectionOfEvent(const WorkerRecord* worker, const SocketEvent& event) {
  auto socket = static_cast<platform::Socket>(event.socket);
  // A value this worker closed may name another worker's connection by now,
  // whose record that worker may be making anew or freeing: it is never
  // read here. One of this worker's stays its own until this thread closes it.
  if (!platform::WatchedBy(worker->watch, socket)) return nullptr;
  SocketRecord* record = GetSocketSlot(socket);
  if (!record || record->isListener) return nullptr;
  auto* connection = static_cast<ConnectionRecord*>(record);
  return connection->worker == worker && connection->generation == event.generation ? connection : nullptr;
}

int ChosenWorkerCount() {
  int stored = StoredWorkers();
  return stored > 0 ? stored : std::min(platform::UsableCores(), kMaxWorkers);
}

bool StartWorkers(int count) {
  std::vector<std::unique_ptr<WorkerRecord>> made;
  for (int i = 0; i < count; ++i) {
    // The record holds the scratch (some 100 KB) and the ring its own
    // 780 KB: on the heap rather than on a thread's stack.
    auto worker = std::unique_ptr<WorkerRecord>(new (std::nothrow) WorkerRecord);
    if (worker) worker->ring = new (std::nothrow) SocketEventRing;
    if (worker && worker->ring) worker->watch = platform::CreateWatchSet();
    if (!worker || !worker->watch) {
      for (auto& w : made) FreeWorker(w.release());
      if (worker) FreeWorker(worker.release());
      return false;
    }
    made.push_back(std::move(worker));
  }
  workers = std::move(made);
  for (auto& worker : workers) {
    worker->active = true;
    worker->thread = std::thread(ServerWorker, worker.get());
  }
  return true;
}

void StopWorkers() {
  for (auto& worker : workers) {
    StopRing(worker->ring);
    platform::InterruptConnectionWait(worker->watch);
  }
  // A worker may be in the middle of a response, waiting on a request to
  // this thread: keep serving those until every worker has left its loop.
  platform::ServeUiRequestsUntil([] {
    return std::none_of(workers.begin(), workers.end(),
                        [](const auto& w) { return w->active.load(std::memory_order_acquire); });
  });
  for (auto& worker : workers) worker->thread.join();
  for (auto& worker : workers) FreeWorker(worker.release());
  workers.clear();
}

}  // namespace brimfell
