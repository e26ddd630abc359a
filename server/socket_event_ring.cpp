// Lock-free single-producer, single-consumer ring: each index is written by
// one thread, published with a release store after its slot access and read
// with an acquire load by the other.
#include "server/socket_event_ring.h"

#include <chrono>

#include "platform/ui_thread.h"

namespace brimfell {

bool PushToRing(SocketEventRing* ring, uint32_t socket) {
  int write = ring->writeIndex.load(std::memory_order_relaxed);
  if (write == kRingStopMark) return false;
  int next = (write + 1) % kRingSlots;
  // The worker may itself be waiting on a request to this thread: serve
  // those while waiting for room, or neither side would move.
  while (next == ring->readIndex.load(std::memory_order_acquire)) platform::ServeUiRequestsFor(1);
  ring->slots[write] = socket;
  ring->writeIndex.store(next, std::memory_order_release);
  ring->wakeEvent.Set();
  return true;
}

namespace {

// Under load the next event follows within microseconds; watching for it a
// moment spares the worker a sleep and a wake-up per event.
constexpr auto kSpinForNextEvent = std::chrono::microseconds(30);

bool RingEmpty(const SocketEventRing* ring, int read) {
  return read == ring->writeIndex.load(std::memory_order_acquire);
}

void WaitForPush(SocketEventRing* ring, int read) {
  auto until = std::chrono::steady_clock::now() + kSpinForNextEvent;
  while (RingEmpty(ring, read) && std::chrono::steady_clock::now() < until) {
  }
  if (RingEmpty(ring, read)) ring->wakeEvent.Wait();
}

}  // namespace

bool WaitRingValue(SocketEventRing* ring, uint32_t* socket) {
  for (;;) {
    int read = ring->readIndex.load(std::memory_order_relaxed);
    if (RingEmpty(ring, read)) WaitForPush(ring, read);
    int write = ring->writeIndex.load(std::memory_order_acquire);
    if (write == kRingStopMark) return false;
    if (read == write) continue;  // Woken with nothing to take.
    *socket = ring->slots[read];
    return true;
  }
}

void ReleaseRingSlot(SocketEventRing* ring) {
  int read = ring->readIndex.load(std::memory_order_relaxed);
  ring->readIndex.store((read + 1) % kRingSlots, std::memory_order_release);
}

void StopRing(SocketEventRing* ring) {
  ring->writeIndex.store(kRingStopMark, std::memory_order_release);
  ring->wakeEvent.Set();
}

}  // namespace brimfell
