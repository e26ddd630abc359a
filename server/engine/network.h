// The network event loop: listeners, connections, the queue of socket events
// and the worker that drains it. These are the operations start-up, the main
// window and the request handler call.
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

// A listener's notifications, on the user-interface thread: the host hands each one here.
// Only accepts come this way; a connection's events go straight to the worker.
void OnSocketEvent(platform::Socket socket, uint32_t eventCode);
bool AcceptConnection(ListenerRecord* listener);
// One accept message stands for every pending connection: accepts until the
// queue is empty or an accept fails.
void AcceptPendingConnections(ListenerRecord* listener);

// Connections.
ConnectionRecord* NewConnection(ListenerRecord* listener);
// The connection's row in the monitor, added on the worker before its first
// event is handled; a no-op after that.
void ShowConnectionRow(ConnectionRecord* connection);
void CloseConnection(ConnectionRecord* connection);
void FreeConnection(ConnectionRecord* connection);
// Closes the file a response is sent from, and removes it when it is a page.
void EndResponseFile(ConnectionRecord* connection);

// The worker and its ring.
struct SocketEvent;
// The event as the worker queues it: its kind, and the generation of the
// connection its socket value names at that moment.
SocketEvent QueuedEvent(platform::Socket socket, uint32_t eventCode);
// The connection a queued event belongs to while its socket value still
// names it; null once that connection has ended, even when the value has
// been accepted again since (its record then has another generation): so an
// event left in the ring by a connection closed earlier in the same batch
// never reaches the next connection of that value.
ConnectionRecord* ConnectionOfEvent(const SocketEvent& event);
void StartWorker();
void StopWorker();
// Tells the worker a time-out sweep is due (any thread): it runs between
// events, or at once if the worker waits for some.
void RequestTimeoutSweep();

}  // namespace brimfell
