// Seam between the socket calls and the readiness backend. A listener's
// accept notifications reach the user-interface thread as socket messages;
// a connection's read, write and close notifications go to the one thread
// that waits for them (the server's worker), without passing through the
// user-interface thread.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace platform::notifier {

bool Start();
void Stop();
bool Running();

// Accept notifications of a listener, as message to target on the
// user-interface thread. The receiver takes every pending connection at each
// message. When one message brought several while the worker still had
// connections to start on, the next message waits until the worker, in
// WaitDirect, has seen a connection arrive.
bool SelectAccept(Socket socket, MessageTarget* target, unsigned message);
// Keeps a listener quiet for a while: an accept that failed for want of
// descriptors or memory would fail again at once.
void PauseAccept(Socket socket, int milliseconds);

// Read, write and close notifications of a connection, taken by WaitDirect:
// first a read event of its own at the next wait, then what the kernel
// reports once it is watched (from the wait after, if still open).
bool SelectDirect(Socket socket, uint32_t events);
// After a receive that filled its buffer (kFdRead: raised again though no
// new data comes) or a send that would block (kFdWrite: one write event when
// the socket takes data again).
void Reenable(Socket socket, uint32_t eventCode);
// Blocks until some connection has something to report (or InterruptWait)
// and hands each (socket, event code) to sink, in the kernel's order, a
// socket's read before its write before its close. One thread only. Woken by
// a connection arriving at a listener with nothing else to report, it waits
// up to 50 microseconds for that connection's hand-over before it returns.
using Sink = void (*)(void* context, Socket socket, uint32_t eventCode);
void WaitDirect(Sink sink, void* context);
void InterruptWait();  // Any thread: the current or next WaitDirect returns.

// Drops the socket's registration; called just before the socket is closed.
void Forget(Socket socket);

}  // namespace platform::notifier
