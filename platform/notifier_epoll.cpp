// Linux backend of the socket notification service: its start and end, the
// flags every set shares, and the watch sets themselves. The listeners'
// watch is in notifier_listeners.cpp; a connection's first turn, its epoll
// watch and the wait in notifier_connections.cpp; what they share, and who
// writes and reads it, in notifier_shared.h.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdlib>

#include "platform/notifier_shared.h"

namespace platform {

namespace notifier {

State* state = nullptr;
thread_local WatchSet* waitingSet = nullptr;

bool Start() {
  if (state) return true;
  auto* s = new State;
  s->flags = static_cast<uint32_t*>(std::calloc(kMaxWatchedSockets, sizeof(uint32_t)));
  if (!s->flags) {
    delete s;
    return false;
  }
  state = s;
  return true;
}

void Stop() {
  State* s = state;
  if (!s) return;
  state = nullptr;
  std::free(s->flags);
  delete s;
}

bool Running() { return state != nullptr; }

}  // namespace notifier

WatchSet* CreateWatchSet() {
  if (!notifier::state) return nullptr;
  auto* set = new WatchSet;
  set->id = notifier::state->setsMade.fetch_add(1, std::memory_order_relaxed) % notifier::kMaxSetId + 1;
  set->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  set->interruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev = {};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = set->interruptFd;
  if (set->epollFd < 0 || set->interruptFd < 0 ||
      ::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, set->interruptFd, &ev) != 0) {
    DestroyWatchSet(set);
    return nullptr;
  }
  return set;
}

void DestroyWatchSet(WatchSet* set) {
  if (!set) return;
  if (set->epollFd >= 0) ::close(set->epollFd);
  if (set->interruptFd >= 0) ::close(set->interruptFd);
  delete set;
}

void InterruptConnectionWait(WatchSet* set) {
  uint64_t one = 1;
  ssize_t ignored = ::write(set->interruptFd, &one, sizeof one);
  (void)ignored;
}

}  // namespace platform
