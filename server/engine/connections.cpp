// Accepted connections: their records, their place in the listener's list
// and the socket table, and their end.
#include <arpa/inet.h>
#include <algorithm>
#include <new>

#include "platform/files.h"
#include "platform/notifier.h"
#include "server/engine/access_log.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/monitor_changes.h"
#include "server/engine/server_worker.h"
#include "server/engine/socket_table.h"

namespace brimfell {

namespace {

// Records kept for reuse per worker: more than the connections that usually
// end between two accepts, and a quarter of a megabyte at most.
constexpr int kMaxSpareRecords = 32;
// Connections one worker takes from a listener per report: enough that a
// burst costs few turns, few enough that a burst is shared among the workers
// instead of all landing on the first one woken.
constexpr int kAcceptsPerTurn = 16;

}  // namespace

void EndResponseFile(ConnectionRecord* connection) {
  if (connection->responseFile == platform::kInvalidFile && !connection->isGeneratedPage && !connection->cachedFile)
    return;
  platform::CloseFile(connection->responseFile);
  connection->responseFile = platform::kInvalidFile;
  connection->cachedFile.reset();
  // A page has no name anywhere: freeing it leaves nothing behind.
  connection->page.Release();
  connection->isGeneratedPage = false;
  connection->state = ConnectionState::AwaitingRequest;
}

ConnectionRecord* NewConnection(WorkerRecord* worker, ListenerRecord* listener) {
  ConnectionRecord* record = worker->spareRecords;
  if (record) {
    worker->spareRecords = record->next;
    --worker->spareCount;
  } else {
    record = new (std::nothrow) ConnectionRecord;
    if (!record) {
      serverHost->ShowError("Erreur Allocation Mémoire");
      return nullptr;
    }
  }
  record->listener = listener;
  record->worker = worker;
  record->next = worker->connections;
  if (worker->connections) worker->connections->prev = record;
  worker->connections = record;
  worker->openConnections.store(worker->openConnections.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return record;
}

void FreeConnection(ConnectionRecord* connection) {
  WorkerRecord* worker = connection->worker;
  if (connection->prev) connection->prev->next = connection->next;
  else worker->connections = connection->next;
  if (connection->next) connection->next->prev = connection->prev;
  worker->openConnections.store(worker->openConnections.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  if (worker->spareCount >= kMaxSpareRecords) {
    delete connection;
    return;
  }
  // An ended record holds nothing (no file, page or copy), so making it anew
  // here is cheap; the next connection finds it as new.
  connection->~ConnectionRecord();
  auto* spare = new (connection) ConnectionRecord;
  spare->next = worker->spareRecords;
  worker->spareRecords = spare;
  ++worker->spareCount;
}

void CloseWorkerConnections(WorkerRecord* worker) {
  while (ConnectionRecord* c = worker->connections) {
    worker->connections = c->next;
    // A response cut short here would otherwise leave its page file behind.
    EndResponseFile(c);
    ClearSocketSlotIf(c->socket, c);
    platform::CloseSocket(c->socket);
    delete c;
  }
  while (ConnectionRecord* spare = worker->spareRecords) {
    worker->spareRecords = spare->next;
    delete spare;
  }
  worker->spareCount = 0;
}

bool AcceptConnection(WorkerRecord* worker, ListenerRecord* listener) {
  platform::IpAddress peerAddress;
  uint16_t peerPort = 0;
  // The peer's address comes with the accept: no query of its own.
  platform::Socket socket = platform::Accept(listener->socket, &peerAddress, &peerPort);
  if (socket == platform::kInvalidSocket) return false;
  if (!FitsSocketTable(socket)) {
    // Such a socket could never be found again; refuse the connection.
    platform::CloseSocket(socket);
    return false;
  }
  ConnectionRecord* connection = NewConnection(worker, listener);
  if (!connection) {
    platform::CloseSocket(socket);
    return false;
  }
  connection->socket = socket;
  connection->generation = ++worker->acceptedGeneration;
  connection->peerAddress = peerAddress;
  connection->peerPort = peerPort;
  connection->acceptedAt = SteadyMilliseconds();
  // The slot is filled before the watch, so the connection's first event
  // finds its record; the worker takes that event at its next wait.
  SetSocketSlot(socket, connection);
  platform::WatchConnection(worker->watch, socket, platform::kReadable | platform::kWritable | platform::kPeerClosed);
  return true;
}

namespace {

// One accept; false when the batch ends here.
bool TakeConnection(WorkerRecord* worker, ListenerRecord* listener) {
  if (AcceptConnection(worker, listener)) return true;
  platform::SocketError error = platform::LastSocketError();
  // Another worker may have taken what this one was told of.
  if (error == platform::SocketError::WouldBlock) return false;
  serverHost->SetStatusText("Erreur initialisation connexion");
  // A refused connection (no record, no slot) leaves the queue; a failed
  // accept leaves the retry to the next report, paused by the socket layer
  // when the failure would repeat at once.
  return error == platform::SocketError::None;
}

}  // namespace

void AcceptPendingConnections(WorkerRecord* worker, ListenerRecord* listener) {
  // The report says one is waiting: the queue is asked afterwards how many
  // more there are, rather than accepting until one fails. Without an
  // answer, the accepts go on until one fails.
  if (!TakeConnection(worker, listener)) return;
  int more = platform::WaitingConnections(listener->socket);
  int turn = std::min(more < 0 ? kAcceptsPerTurn : more, kAcceptsPerTurn - 1);
  for (int taken = 0; taken < turn; ++taken) {
    if (!TakeConnection(worker, listener)) return;
  }
}

// The row is made at the connection's first turn rather than at the accept,
// so that a turn of accepts goes on to the next accept sooner; every change
// to the row comes from the connection's one worker.
void ShowConnectionRow(ConnectionRecord* connection) {
  if (connection->rowShown) return;
  connection->rowShown = true;
  NoteRowShown(connection);
}

void CloseConnection(ConnectionRecord* connection) {
  if (accessLog) LogEndedAnswer(connection);
  EndResponseFile(connection);
  // Slot and row go while the socket value is still ours: once it is closed,
  // any worker may accept a new connection with the same value.
  // A connection closed before its first turn (a time-out sweep) has no row.
  ClearSocketSlotIf(connection->socket, connection);
  NoteRowGone(connection);
  platform::CloseSocket(connection->socket);
  FreeConnection(connection);
}

}  // namespace brimfell
