// Lock-free single-producer, single-consumer ring: each index is written by
// one thread, published with a release store after its slot access and read
// with an acquire load by the other.
#include "server/engine/socket_event_ring.h"

namespace brimfell {

namespace {

constexpr int kFullRingWaitMs = 1;

bool RingEmpty(const SocketEventRing* ring, int read) {
  return read == ring->writeIndex.load(std::memory_order_acquire);
}

}  // namespace

bool PushToRing(SocketEventRing* ring, const SocketEvent& event) {
  if (ring->stopped.load(std::memory_order_acquire)) return false;
  int write = ring->writeIndex.load(std::memory_order_relaxed);
  int next = (write + 1) % kRingSlots;
  while (next == ring->readIndex.load(std::memory_order_acquire)) platform::SleepMs(kFullRingWaitMs);
  ring->entries[write] = event;
  ring->writeIndex.store(next, std::memory_order_release);
  ring->wakeEvent.Set();
  return true;
}

bool WaitRingValue(SocketEventRing* ring, SocketEvent* event, RingRefill refill, void* context) {
  for (;;) {
    if (ring->stopped.load(std::memory_order_acquire)) return false;
    int read = ring->readIndex.load(std::memory_order_relaxed);
    if (RingEmpty(ring, read)) {
      // Woken with nothing to take, or refilled with nothing: look again.
      if (refill) refill(context);
      else ring->wakeEvent.Wait();
      continue;
    }
    *event = ring->entries[read];
    return true;
  }
}

void ReleaseRingSlot(SocketEventRing* ring) {
  int read = ring->readIndex.load(std::memory_order_relaxed);
  ring->readIndex.store((read + 1) % kRingSlots, std::memory_order_release);
}

void StopRing(SocketEventRing* ring) {
  ring->stopped.store(true, std::memory_order_release);
  ring->wakeEvent.Set();
}

}  // namespace brimfell
