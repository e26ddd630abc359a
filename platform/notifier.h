// The socket notification service: who is told that a socket is ready, and
// how. A listener's connections are announced to its target on the
// user-interface thread; a connection's read, write and close events go to
// the one thread that waits for them (the server's worker), without passing
// through the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace platform {

// The listener's waiting connections are announced to target on the
// user-interface thread (kConnectionWaiting); replaces an earlier watch of
// the same socket. The receiver takes every pending connection at each
// announcement; one is announced again while any is left. When one
// announcement brought several while the worker still had connections to
// start on, the next waits until the worker, in WaitConnectionEvents, has
// seen a connection arrive.
bool WatchListener(Socket listener, ListenerTarget* target);

// A connection's events (an OR of kReadable, kWritable, kPeerClosed), taken
// by WaitConnectionEvents: first a read event of its own at the next wait
// (its request usually came with it), then what the kernel reports once it
// is watched (from the wait after, if still open). False for other events.
bool WatchConnection(Socket connection, uint32_t events);

// Blocks until some connection has something to report (or
// InterruptConnectionWait) and hands each (socket, event code) to sink, in
// the kernel's order, a socket's read before its write before its close.
// Read is raised by new data and again after a receive that filled its
// buffer; write only after a send that would block; the peer's close once.
// One thread only; the watch, the receives and sends and the close may come
// from any. Woken by a connection arriving at a listener with nothing else to
// report, it waits up to 50 microseconds for that connection's hand-over
// before it returns.
using ConnectionEventSink = void (*)(void* context, Socket socket, uint32_t eventCode);
void WaitConnectionEvents(ConnectionEventSink sink, void* context);
void InterruptConnectionWait();  // Any thread: the current or next wait returns.

// For the socket calls (sockets.cpp), which tell the service what they did.
namespace notifier {

bool Start();
void Stop();
bool Running();

// Keeps a listener quiet for a while: an accept that failed for want of
// descriptors or memory would fail again at once.
void PauseListener(Socket listener, int milliseconds);
// A receive filled its buffer: read is raised again though no new data comes.
void NoteFullReceive(Socket connection);
// A send would block: one write event when the socket takes data again.
void NoteBlockedSend(Socket connection);
// Drops the socket's watch; called just before the socket is closed.
void Forget(Socket socket);

}  // namespace notifier

}  // namespace platform
