// Linux backend of the socket notification service: its start and end, and
// the one pointer its two halves share. The user-interface thread's half,
// the listeners' watch and the pacing of their accepts, is in
// notifier_listeners.cpp; the worker's half, a connection's first turn, its
// epoll watch and the wait, in notifier_connections.cpp; what they share, and
// who writes and reads it, in notifier_shared.h.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/notifier_shared.h"
#include "platform/ui_thread.h"

namespace platform::notifier {

State* state = nullptr;

bool Start() {
  if (state) return true;
  auto* s = new State;
  s->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  s->interruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->acceptRequestFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->flags = static_cast<uint32_t*>(std::calloc(kMaxWatchedSockets, sizeof(uint32_t)));
  epoll_event ev = {};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = s->interruptFd;
  if (s->epollFd < 0 || s->interruptFd < 0 || s->acceptRequestFd < 0 || !s->flags ||
      ::epoll_ctl(s->epollFd, EPOLL_CTL_ADD, s->interruptFd, &ev) != 0) {
    if (s->epollFd >= 0) ::close(s->epollFd);
    if (s->interruptFd >= 0) ::close(s->interruptFd);
    if (s->acceptRequestFd >= 0) ::close(s->acceptRequestFd);
    std::free(s->flags);
    delete s;
    return false;
  }
  state = s;
  return true;
}

void Stop() {
  State* s = state;
  if (!s) return;
  std::vector<AcceptWatch> accepts;
  {
    std::lock_guard<std::mutex> guard(s->acceptLock);
    accepts.swap(s->accepts);
  }
  RunOnUiThread([&] {
    state = nullptr;
    for (AcceptWatch& w : accepts) delete w.watcher;
    delete s->acceptRequestWatcher;
  });
  ::close(s->epollFd);
  ::close(s->interruptFd);
  ::close(s->acceptRequestFd);
  std::free(s->flags);
  delete s;
}

bool Running() { return state != nullptr; }

}  // namespace platform::notifier
