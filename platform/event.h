// Auto-reset event: one waiter is released per Set, and a Set with nobody
// waiting is kept until the next Wait.
#pragma once

#include <atomic>

namespace platform {

class AutoResetEvent {
public:
  void Set();   // Marks the event signalled and wakes one waiter.
  void Wait();  // Blocks until signalled, then clears the signal.

private:
  std::atomic<int> signalled_{0};  // 1 while set and not yet consumed.
};

void SleepMs(int milliseconds);

}  // namespace platform
