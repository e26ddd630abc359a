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
#include "server/engine/socket_table.h"

namespace brimfell {

namespace {

// Records kept for reuse per listener: more than the connections that usually
// end between two accepts, and a quarter of a megabyte at most.
constexpr int kMaxSpareRecords = 32;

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

ListenerRecord::~ListenerRecord() {
  while (ConnectionRecord* spare = spareRecords) {
    spareRecords = spare->next;
    delete spare;
  }
}

ConnectionRecord* NewConnection(ListenerRecord* listener) {
  std::unique_lock<std::mutex> guard(listener->connectionsLock);
  ConnectionRecord* record = listener->spareRecords;
  if (record) {
    listener->spareRecords = record->next;
    --listener->spareCount;
  } else {
    guard.unlock();
    record = new (std::nothrow) ConnectionRecord;
    if (!record) {
      serverHost->ShowError("Erreur Allocation Mémoire");
      return nullptr;
    }
    guard.lock();
  }
  record->listener = listener;
  record->next = listener->connections;
  if (listener->connections) listener->connections->prev = record;
  listener->connections = record;
  return record;
}

void FreeConnection(ConnectionRecord* connection) {
  ListenerRecord* listener = connection->listener;
  std::unique_lock<std::mutex> guard(listener->connectionsLock);
  if (connection->prev) connection->prev->next = connection->next;
  else listener->connections = connection->next;
  if (connection->next) connection->next->prev = connection->prev;
  if (listener->spareCount >= kMaxSpareRecords) {
    guard.unlock();
    delete connection;
    return;
  }
  // An ended record holds nothing (no file, page or copy), so making it anew
  // here is cheap; the next connection finds it as new.
  connection->~ConnectionRecord();
  auto* spare = new (connection) ConnectionRecord;
  spare->next = listener->spareRecords;
  listener->spareRecords = spare;
  ++listener->spareCount;
}

bool AcceptConnection(ListenerRecord* listener) {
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
  ConnectionRecord* connection = NewConnection(listener);
  if (!connection) {
    platform::CloseSocket(socket);
    return false;
  }
  connection->socket = socket;
  connection->generation = ++acceptedGeneration;
  connection->peerAddress = peerAddress;
  connection->peerPort = peerPort;
  // From here the worker's time-out sweep may close it, but not before the
  // limit; set before the slot, since once the worker has the connection it
  // may end and free it at any moment.
  connection->acceptedAt.store(std::max<int64_t>(1, SteadyMilliseconds()), std::memory_order_release);
  // The slot is filled before registration, so no event of this connection
  // can reach the worker before its record is in the table. The worker takes
  // the connection's events itself, straight into its ring.
  SetSocketSlot(socket, connection);
  platform::WatchConnection(socket, platform::kReadable | platform::kWritable | platform::kPeerClosed);
  return true;
}

namespace {

// One accept; false when the batch ends here.
bool TakeConnection(ListenerRecord* listener) {
  if (AcceptConnection(listener)) return true;
  platform::SocketError error = platform::LastSocketError();
  if (error == platform::SocketError::WouldBlock) return false;
  serverHost->SetStatusText("Erreur initialisation connexion");
  // A refused connection (no record, no slot) leaves the queue; a failed
  // accept leaves the retry to the next accept message, paused by the
  // socket layer when the failure would repeat at once.
  return error == platform::SocketError::None;
}

}  // namespace

void AcceptPendingConnections(ListenerRecord* listener) {
  // The message says one is waiting: it goes to the worker first, and the
  // queue is asked afterwards how many more there are. Those are taken,
  // rather than accepts made until one fails; one that comes meanwhile
  // brings a message of its own. Without an answer, the accepts go on until
  // one fails.
  if (!TakeConnection(listener)) return;
  int more = platform::WaitingConnections(listener->socket);
  for (int taken = 0; more < 0 || taken < more; ++taken) {
    if (!TakeConnection(listener)) return;
  }
}

// The row is made here rather than at the accept: every change to a row then
// comes from the one thread, its allocations are made and freed there, and
// the accepting thread hands the connection over sooner.
void ShowConnectionRow(ConnectionRecord* connection) {
  if (connection->rowShown) return;
  connection->rowShown = true;
  serverHost->MonitorAddRow(connection->listener->socket, connection->socket, connection->peerAddress,
                            connection->peerPort);
}

void CloseConnection(ConnectionRecord* connection) {
  if (accessLog) LogEndedAnswer(connection);
  EndResponseFile(connection);
  // Slot and row go while the socket value is still ours: once it is closed,
  // the user-interface thread may accept a new connection with the same value.
  // A connection closed before its first turn (a time-out sweep) has no row.
  ClearSocketSlotIf(connection->socket, connection);
  if (connection->rowShown) serverHost->MonitorRemoveRow(connection->listener->socket, connection->socket);
  platform::CloseSocket(connection->socket);
  FreeConnection(connection);
}

}  // namespace brimfell
