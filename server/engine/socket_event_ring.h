// The socket event ring: a fixed ring of socket events from the one producer
// (a worker itself, filling it from its sockets' readiness) to the one
// consumer (that worker), the single hand-over of events to request
// handling. Each worker has its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"

namespace brimfell {

constexpr int kRingSlots = 65000;  // At most kRingSlots - 1 events wait at once.

// One event of one connection: what happened (kReadable, kWritable or
// kPeerClosed) and to which connection, told apart from a later one on the same
// socket value by the record's generation when the event was queued.
struct SocketEvent {
  uint32_t socket = 0;
  uint32_t code = 0;
  uint32_t generation = 0;
  bool operator==(const SocketEvent&) const = default;
};

struct SocketEventRing {
  SocketEvent entries[kRingSlots];
  std::atomic<int> writeIndex{0};      // Written by the producer only.
  std::atomic<int> readIndex{0};       // Written by the consumer only.
  std::atomic<bool> stopped{false};    // Set once, by StopRing.
  platform::AutoResetEvent wakeEvent;  // Set after a push and at stop.
};

// Producer side: waits in 1 ms sleeps while the ring is full. Gives false,
// pushing nothing, once the ring has been stopped.
bool PushToRing(SocketEventRing* ring, const SocketEvent& event);
// Consumer side: waits for the next value. False once the ring is stopped.
// While the ring is empty, refill is called when given: the consumer then
// is its own producer, and refill waits for values and pushes them. Without
// it, the wait is for another thread's push. The slot stays reserved until
// ReleaseRingSlot, so the producer cannot reuse it while the event is being
// handled.
// refill is given context.
using RingRefill = void (*)(void* context);
bool WaitRingValue(SocketEventRing* ring, SocketEvent* event, RingRefill refill = nullptr, void* context = nullptr);
void ReleaseRingSlot(SocketEventRing* ring);
// Ends the consumer's wait; a refill in progress is the caller's to interrupt.
void StopRing(SocketEventRing* ring);

}  // namespace brimfell
