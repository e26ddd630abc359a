// Auto-reset event over C++20 atomic wait/notify (a futex on Linux).
#include "platform/event.h"

#include <chrono>
#include <thread>

namespace platform {

// A waiter clears the signal before it sleeps; a signal still set has nobody
// to wake, so a producer that pushes many values pays one wake-up at most.
void AutoResetEvent::Set() {
  if (signalled_.exchange(1, std::memory_order_acq_rel) == 0) signalled_.notify_one();
}

void AutoResetEvent::Wait() {
  while (signalled_.exchange(0, std::memory_order_acq_rel) == 0) {
    signalled_.wait(0, std::memory_order_acquire);
  }
}

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
