// Linux epoll backend of the socket notification service.
//
// Every socket is armed one-shot with the events it currently wants, so each
// readiness is reported once and stays quiet until the call that consumes it
// (accept, recv, a send that would block) enables it again. The epoll
// descriptor itself is watched by the user-interface thread's event loop, and
// the messages are delivered there, in the order epoll reports them.
#include "platform/notifier.h"

#include <QSocketNotifier>
#include <mutex>
#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

#include "platform/ui_thread.h"

namespace platform::notifier {

namespace {

constexpr int kEventsPerWake = 256;  // Readiness taken from the kernel per activation.

struct Registration {
  MessageTarget* target = nullptr;  // Null: not registered.
  unsigned message = 0;
  uint32_t selected = 0;            // Codes asked for by AsyncSelect.
  uint32_t enabled = 0;             // Codes that may be reported now.
  bool closeReported = false;       // kFdClose is reported once per connection.
};

struct State {
  std::mutex lock;                         // Guards registrations and epoll_ctl.
  std::vector<Registration> registrations; // Indexed by socket value.
  int epollFd = -1;
  QSocketNotifier* watcher = nullptr;      // Lives on the user-interface thread.
};

// Non-null between Start and Stop. Set by Start on the start-up thread before
// any socket is registered; the user-interface thread first reads it in the
// watcher that Start creates through a request to that thread, and the worker
// only once it has been started after Start, so both see it set. Stop runs
// once both no longer call in (quit sequence, after the worker has ended).
State* state = nullptr;

uint32_t EpollMaskFor(const Registration& r) {
  uint32_t mask = 0;
  if (r.enabled & (kFdAccept | kFdRead)) mask |= EPOLLIN;
  if (r.enabled & kFdWrite) mask |= EPOLLOUT;
  if ((r.selected & kFdClose) && !r.closeReported) mask |= EPOLLRDHUP;
  return mask;
}

epoll_event OneShotEventFor(Socket socket, const Registration& r) {
  epoll_event ev = {};
  ev.events = EpollMaskFor(r) | EPOLLONESHOT;
  ev.data.fd = socket;
  return ev;
}

// Caller holds the lock; the socket is registered. A socket with no accept,
// read or write event enabled stays disarmed: its close shows at the receive
// that enables read again, which every read event is followed by.
void Rearm(Socket socket, const Registration& r) {
  if ((r.enabled & (kFdAccept | kFdRead | kFdWrite)) == 0) return;
  epoll_event ev = OneShotEventFor(socket, r);
  ::epoll_ctl(state->epollFd, EPOLL_CTL_MOD, socket, &ev);
}

// Turns one epoll report into the codes to deliver, disabling each until the
// consuming call enables it again. Caller holds the lock.
uint32_t TakeCodes(Registration& r, uint32_t ready) {
  uint32_t codes = 0;
  bool hangUp = ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
  if (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    if (r.enabled & kFdAccept) codes |= kFdAccept;
    if ((r.enabled & kFdRead) && (ready & EPOLLIN)) codes |= kFdRead;
  }
  if ((ready & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && (r.enabled & kFdWrite)) codes |= kFdWrite;
  if (hangUp && (r.selected & kFdClose) && !r.closeReported) {
    codes |= kFdClose;
    r.closeReported = true;
  }
  r.enabled &= ~(codes & (kFdAccept | kFdRead | kFdWrite));
  return codes;
}

struct Delivery {
  MessageTarget* target;
  unsigned message;
  Socket socket;
  uint32_t code;
};

// Runs on the user-interface thread whenever the epoll descriptor is readable.
void DispatchReadyEvents() {
  if (!state) return;
  epoll_event ready[kEventsPerWake];
  int count = ::epoll_wait(state->epollFd, ready, kEventsPerWake, 0);
  for (int i = 0; i < count; ++i) {
    Socket socket = ready[i].data.fd;
    Delivery deliveries[4];
    int n = 0;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      if (socket < 0 || static_cast<size_t>(socket) >= state->registrations.size()) continue;
      Registration& r = state->registrations[socket];
      if (!r.target) continue;
      uint32_t codes = TakeCodes(r, ready[i].events);
      Rearm(socket, r);
      // Data before the close, as the peer sent them.
      for (uint32_t code : {kFdAccept, kFdRead, kFdWrite, kFdClose}) {
        if (codes & code) deliveries[n++] = {r.target, r.message, socket, code};
      }
    }
    for (int k = 0; k < n; ++k) {
      deliveries[k].target->HandleSocketMessage(deliveries[k].message, deliveries[k].socket, deliveries[k].code);
    }
    if (!state) return;  // A handler cleaned the socket layer up.
  }
}

}  // namespace

bool Start() {
  if (state) return true;
  int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return false;
  auto* s = new State;
  s->epollFd = fd;
  RunOnUiThread([s] {
    s->watcher = new QSocketNotifier(s->epollFd, QSocketNotifier::Read);
    QObject::connect(s->watcher, &QSocketNotifier::activated, [] { DispatchReadyEvents(); });
  });
  state = s;
  return true;
}

void Stop() {
  State* s = state;
  if (!s) return;
  RunOnUiThread([s] {
    state = nullptr;
    delete s->watcher;
  });
  ::close(s->epollFd);
  delete s;
}

bool Running() { return state != nullptr; }

bool Select(Socket socket, MessageTarget* target, unsigned message, uint32_t events) {
  if (!state || socket < 0) return false;
  std::lock_guard<std::mutex> guard(state->lock);
  if (static_cast<size_t>(socket) >= state->registrations.size()) {
    state->registrations.resize(static_cast<size_t>(socket) + 1024);
  }
  Registration& r = state->registrations[socket];
  bool known = r.target != nullptr;
  r.target = target;
  r.message = message;
  r.selected = events;
  // A fresh connection has nothing to write yet: write readiness is reported
  // only after a send that would block.
  r.enabled = events & (kFdAccept | kFdRead);
  r.closeReported = false;
  epoll_event ev = OneShotEventFor(socket, r);
  if (::epoll_ctl(state->epollFd, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &ev) != 0) {
    if (::epoll_ctl(state->epollFd, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &ev) != 0) {
      r = Registration{};
      return false;
    }
  }
  return true;
}

void Reenable(Socket socket, uint32_t eventCode) {
  if (!state || socket < 0) return;
  std::lock_guard<std::mutex> guard(state->lock);
  if (static_cast<size_t>(socket) >= state->registrations.size()) return;
  Registration& r = state->registrations[socket];
  if (!r.target || !(r.selected & eventCode) || (r.enabled & eventCode)) return;
  r.enabled |= eventCode;
  Rearm(socket, r);
}

void Forget(Socket socket) {
  if (!state || socket < 0) return;
  std::lock_guard<std::mutex> guard(state->lock);
  if (static_cast<size_t>(socket) >= state->registrations.size()) return;
  Registration& r = state->registrations[socket];
  // Closing the socket removes it from the epoll set; only our record of it
  // must go now, before the value can be handed out again.
  r = Registration{};
}

}  // namespace platform::notifier
