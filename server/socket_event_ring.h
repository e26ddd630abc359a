// The socket event ring: a fixed ring of socket values from the
// user-interface thread (the only producer) to the worker (the only consumer).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"

namespace brimfell {

constexpr int kRingSlots = 65000;  // At most kRingSlots - 1 events wait at once.
constexpr int kRingStopMark = -1;  // writeIndex value that tells the worker to end.

struct SocketEventRing {
  uint32_t slots[kRingSlots];           // Socket values, not event kinds.
  std::atomic<int> writeIndex{0};       // Written by the producer only (and the stop mark).
  std::atomic<int> readIndex{0};        // Written by the consumer only.
  platform::AutoResetEvent wakeEvent;   // Set after every push and at stop.
};

// Producer side: waits in 1 ms sleeps while the ring is full. Gives false,
// pushing nothing, once the ring has been stopped.
bool PushToRing(SocketEventRing* ring, uint32_t socket);
// Consumer side: waits for the next value. False when the stop mark was seen.
// The slot stays reserved until ReleaseRingSlot, so the producer cannot
// reuse it while the event is being handled.
bool WaitRingValue(SocketEventRing* ring, uint32_t* socket);
void ReleaseRingSlot(SocketEventRing* ring);
void StopRing(SocketEventRing* ring);

}  // namespace brimfell
