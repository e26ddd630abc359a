// The listeners' side of the socket notification service: each listener is
// in every worker's set, level-triggered and exclusive, so that an arrival
// wakes one waiting worker rather than all of them, and a worker that took
// only part of the queue is told again at its next wait. A worker that
// could not accept for want of descriptors or memory stops watching the
// listener for a while in its own set; the others go on.
#include <sys/epoll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/notifier_shared.h"

namespace platform {

namespace notifier {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool AddListener(WatchSet* set, Socket listener) {
  epoll_event ev = {};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.fd = listener;
  if (::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, listener, &ev) == 0) return true;
  // A kernel before 4.5 has no exclusive wake-ups: every waiting worker is
  // woken, and the ones that find the queue empty go back to their wait.
  ev.events = EPOLLIN;
  return errno == EINVAL && ::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, listener, &ev) == 0;
}

}  // namespace

int ResumePausedListeners(WatchSet* set, int timeoutMs) {
  if (set->paused.empty()) return timeoutMs;
  int64_t now = NowMs();
  int64_t nearest = -1;
  auto kept = set->paused.begin();
  for (const PausedListener& p : set->paused) {
    if (p.resumeAt > now) {
      *kept++ = p;
      if (nearest < 0 || p.resumeAt - now < nearest) nearest = p.resumeAt - now;
      continue;
    }
    // A listener closed meanwhile (and its value perhaps handed out again)
    // has lost its bit.
    if (state && InWatchedRange(p.socket) && FlagsOf(state, p.socket).load(std::memory_order_acquire) == kListening)
      AddListener(set, p.socket);
  }
  set->paused.erase(kept, set->paused.end());
  if (nearest < 0) return timeoutMs;
  return timeoutMs < 0 ? static_cast<int>(nearest) : std::min(timeoutMs, static_cast<int>(nearest));
}

void PauseListener(Socket listener, int milliseconds) {
  WatchSet* set = waitingSet;
  if (!set) return;
  for (const PausedListener& p : set->paused) {
    if (p.socket == listener) return;
  }
  ::epoll_ctl(set->epollFd, EPOLL_CTL_DEL, listener, nullptr);
  set->paused.push_back({listener, NowMs() + milliseconds});
}

}  // namespace notifier

bool WatchListener(WatchSet* set, Socket listener) {
  notifier::State* s = notifier::state;
  if (!s || !notifier::InWatchedRange(listener)) return false;
  notifier::FlagsOf(s, listener).store(notifier::kListening, std::memory_order_release);
  return notifier::AddListener(set, listener);
}

}  // namespace platform
