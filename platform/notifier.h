// The socket notification service: each server worker's own watch over the
// sockets it serves. A watch set holds every listener (each listener is in
// every set, and the kernel wakes one waiting set's thread per arrival) and
// the connections its worker accepted, which stay in that set for their
// whole life; the events of a set go to the one thread that waits on it.
#pragma once

#include <cstdint>

#include "platform/sockets.h"

namespace platform {

// One worker's watch: made before its worker starts and destroyed after it
// has ended; waited on by that worker alone.
struct WatchSet;
WatchSet* CreateWatchSet();  // Null when the kernel refuses one.
void DestroyWatchSet(WatchSet* set);

// The listener's waiting connections are reported to set's waiter
// (kConnectionWaiting) while any is left, level-triggered: a waiter that
// accepts only some is told again at its next wait. Any thread, before or
// while the waiter waits. Closing the listener ends every set's watch of it.
bool WatchListener(WatchSet* set, Socket listener);

// A connection the set's waiter has just accepted (an OR of kReadable,
// kWritable, kPeerClosed): first a read event of its own at the next wait
// (its request usually came with it), then what the kernel reports once it
// is watched (from the wait after, if still open). False for other events.
bool WatchConnection(WatchSet* set, Socket connection, uint32_t events);

// Blocks until some socket of set has something to report, InterruptConnectionWait,
// or timeoutMs (-1: no limit), and hands each (socket, event code) to sink in
// the kernel's order, a socket's read before its write before its close.
// Read is raised by new data and again after a receive that filled its
// buffer; write only after a send that would block; the peer's close once.
// The set's own thread only; the receives, sends and the close of its
// connections are made on that thread too.
using ConnectionEventSink = void (*)(void* context, Socket socket, uint32_t eventCode);
// Whether connection is one of set's: watched by it and not closed since.
// Any thread; true stays true until set's own thread closes the socket, so
// that thread may then use what it keeps for the socket, which no other
// thread touches.
bool WatchedBy(const WatchSet* set, Socket connection);
void WaitConnectionEvents(WatchSet* set, int timeoutMs, ConnectionEventSink sink, void* context);
void InterruptConnectionWait(WatchSet* set);  // Any thread: the current or next wait returns.

// For the socket calls (sockets.cpp), which tell the service what they did.
namespace notifier {

bool Start();
void Stop();
bool Running();

// Keeps a listener quiet for a while in the set of the thread that failed
// to accept from it: an accept that failed for want of descriptors or memory
// would fail again at once.
void PauseListener(Socket listener, int milliseconds);
// A receive filled its buffer: read is raised again though no new data comes.
void NoteFullReceive(Socket connection);
// A send would block: one write event when the socket takes data again.
void NoteBlockedSend(Socket connection);
// Drops the socket's watch; called just before the socket is closed.
void Forget(Socket socket);

}  // namespace notifier

}  // namespace platform
