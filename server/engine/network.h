// The network event loop: listeners, connections and the queue of socket
// events each worker drains. These are the operations start-up, the workers
// and the request handler call.
#pragma once

#include <cstdint>

#include "server/engine/records.h"

namespace brimfell {

constexpr int kListenBacklog = 4096;            // Capped by the kernel (somaxconn); a burst must not be dropped.
constexpr uint32_t kMaxReportedSocket = 65000;  // A connection of a larger value is closed, and the user told once.

// Socket layer and table.
bool InitSockets();
void CloseAllSockets(ListenerRecord* first);

// Listeners.
ListenerRecord* CreateListenerRecord(ListenerRecord* head, const platform::IpAddress& address, int port);
ListenerRecord* CreateListenerRecord(ListenerRecord* head, uint32_t ipv4NetworkOrder, int port);
// Listens on every address of both families.
void CreateDefaultListener();
bool OpenListener(ListenerRecord* listener);
// Opens each listener of the list that is not open yet; true once all are.
// The first that failed, or null, in *failed.
bool OpenListeners(ListenerRecord* first, ListenerRecord** failed);
uint32_t LocalHostAddress();

// A listener's waiting connections, on a worker that its watch set told of
// them: the connections go to that worker for their whole life.
bool AcceptConnection(WorkerRecord* worker, ListenerRecord* listener);
// Accepts the connections the listener's queue holds (at most
// kAcceptsPerTurn: the rest wait for the next turn of this worker or for
// another one) until an accept fails.
void AcceptPendingConnections(WorkerRecord* worker, ListenerRecord* listener);

// Connections.
ConnectionRecord* NewConnection(WorkerRecord* worker, ListenerRecord* listener);
// The connection's row in the monitor, added on the worker before its first
// event is handled; a no-op after that.
void ShowConnectionRow(ConnectionRecord* connection);
void CloseConnection(ConnectionRecord* connection);
void FreeConnection(ConnectionRecord* connection);
// After the worker has ended: closes each connection it still had (a page
// file removed) and frees every record it kept.
void CloseWorkerConnections(WorkerRecord* worker);
// Closes the file a response is sent from, and removes it when it is a page.
void EndResponseFile(ConnectionRecord* connection);

// The workers' rings.
struct SocketEvent;
// The event as a worker queues it: its kind, and the generation of the
// connection its socket value names at that moment.
SocketEvent QueuedEvent(platform::Socket socket, uint32_t eventCode);
// The connection a queued event belongs to while its socket value still
// names it, and names a connection of this worker; null once that connection
// has ended, even when the value has been accepted again since (by this
// worker, its record has another generation; by another, it is not this
// worker's): so an event left in the ring by a connection closed earlier in
// the same batch never reaches the next connection of that value.
ConnectionRecord* ConnectionOfEvent(const WorkerRecord* worker, const SocketEvent& event);

}  // namespace brimfell
