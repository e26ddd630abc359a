// Auto-reset event over C++20 atomic wait/notify (a futex on Linux).
#include "platform/event.h"

#include <chrono>
#include <thread>

namespace platform {

void AutoResetEvent::Set() {
  signalled_.store(1, std::memory_order_release);
  signalled_.notify_one();
}

void AutoResetEvent::Wait() {
  while (signalled_.exchange(0, std::memory_order_acq_rel) == 0) {
    signalled_.wait(0, std::memory_order_acquire);
  }
}

void SleepMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
