// The listener side of the socket notification service, run by the
// user-interface thread: the listener's watch, the accept batch, the pacing
// of the accepts and the accepts the worker asks for.
//
// A listener is watched level-triggered by the user-interface thread's event
// loop itself (a QSocketNotifier on its descriptor): nothing is re-armed per
// accept, and the receiver takes every pending connection at each
// notification. It is also in the worker's epoll set, edge-triggered, only as
// a forecast (notifier_connections.cpp). While the worker is behind, the
// forecast also paces the accepts: the watcher is off, and the worker asks for
// the waiting connections when it next looks for work, so that they come as
// one batch per wake-up of the user-interface thread instead of one or two
// (AcceptFrom). Who sets and clears each shared flag: notifier_shared.h.
#include <sys/epoll.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <mutex>

#include "platform/notifier_shared.h"
#include "platform/ui_thread.h"

namespace platform {

namespace notifier {

namespace {

// Kept from the undefined-behaviour checker's vptr test, which reports a
// live watcher as "invalid vptr" here, falsely: the test probes that the
// vtable is readable through a pipe of its own, and this call runs when an
// accept has found no descriptor left, so the probe's pipe cannot be made
// and any object would fail it. The watcher is made, used and deleted on the
// user-interface thread only, and leaves `accepts` before it is deleted.
__attribute__((no_sanitize("vptr"))) void EnableWatcher(QSocketNotifier* watcher, bool enabled) {
  watcher->setEnabled(enabled);
}

// While a listener's accepts are paused its connections are not handed over:
// the worker must not wait for them.
void SetListening(State* s, Socket socket, bool listening) {
  if (InWatchedRange(socket))
    FlagsOf(s, socket).store(listening ? uint32_t{kListening} : 0u, std::memory_order_release);
}

// The forecast is a help, not a need: if the add fails, hand-overs still wake
// the worker, but the listener's accepts cannot be paced (false).
bool ForecastConnections(State* s, Socket socket) {
  if (!InWatchedRange(socket)) return false;
  SetListening(s, socket, true);
  return WatchInEpoll(s, socket, EPOLLIN | EPOLLET);
}

AcceptWatch* FindAccept(State* s, Socket socket) {
  for (AcceptWatch& w : s->accepts) {
    if (w.socket == socket) return &w;
  }
  return nullptr;
}

// On the user-interface thread: the listener, if still watched by the same
// watcher, is listened to again.
void ResumeAccept(Socket socket, QSocketNotifier* watcher) {
  if (!state) return;
  std::lock_guard<std::mutex> guard(state->acceptLock);
  AcceptWatch* w = FindAccept(state, socket);
  if (!w || w->watcher != watcher) return;
  w->paused = false;
  EnableWatcher(watcher, true);
  SetListening(state, socket, true);
}

// On the user-interface thread: a listener's accepts go over to the worker's
// requests (paced) or back to its own watcher. True when they have just gone
// over: a connection that came after the last accept but before the flag may
// have been forecast to a worker that did not see it paced, so the caller
// accepts once more.
bool SetPacing(State* s, Socket socket, QSocketNotifier* watcher, bool paced) {
  std::lock_guard<std::mutex> guard(s->acceptLock);
  AcceptWatch* w = FindAccept(s, socket);
  if (!w || w->watcher != watcher || !w->forecast || w->paused || w->paced == paced) return false;
  w->paced = paced;
  EnableWatcher(watcher, !paced);
  // Sequentially consistent: it pairs with the worker's look at the flags
  // after its wait has taken the listener's edge (WaitConnectionEvents).
  if (paced) FlagsOf(s, socket).fetch_or(kPaced, std::memory_order_seq_cst);
  else FlagsOf(s, socket).fetch_and(~uint32_t{kPaced}, std::memory_order_seq_cst);
  return paced;
}

// The receiver's notification, only if a connection waits (or the queue
// cannot say): an accept that finds none costs more than the question.
void AcceptIfWaiting(Socket socket, ListenerTarget* target) {
  if (WaitingConnections(socket) != 0) target->HandleListenerEvent(socket, kConnectionWaiting);
}

// On the user-interface thread: the receiver takes every pending connection.
// When it took kPacedBatch or more and mayPace holds (the worker has work
// queued behind them), this thread stops watching the listener: the worker,
// which sees every arrival in its own set, asks for the next accepts when it
// next looks for work, and they then come as one larger batch. Any other
// batch gives the watching back to the watcher. Either way each connection
// in the queue is accepted by someone who is woken for it, and always on
// this thread.
void AcceptBatch(Socket socket, QSocketNotifier* watcher, ListenerTarget* target, bool mayPace) {
  uint64_t before = state->handOvers.load(std::memory_order_relaxed);
  target->HandleListenerEvent(socket, kConnectionWaiting);
  if (!state) return;
  uint64_t batch = state->handOvers.load(std::memory_order_relaxed) - before;
  if (SetPacing(state, socket, watcher, batch >= kPacedBatch && mayPace)) AcceptIfWaiting(socket, target);
}

// For the listener's watcher: the worker is behind while it has not yet
// taken the last hand-over.
void AcceptFrom(Socket socket, QSocketNotifier* watcher, ListenerTarget* target) {
  if (!state) return;
  AcceptBatch(socket, watcher, target, state->fresh.pending.load(std::memory_order_relaxed));
}

// For the worker's request. Its arrival may have been taken by the batch
// before, so the queue is asked first; a request that finds nothing changes
// nothing, since every later arrival still reaches the worker. A worker that
// asked with nothing else to do is not behind: its turn now waits for this
// thread.
void AcceptRequested(const AcceptWatch& w, bool workerIdle) {
  if (WaitingConnections(w.socket) == 0) return;
  AcceptBatch(w.socket, w.watcher, w.target, !workerIdle);
}

// On the user-interface thread, when the worker has asked (RequestAccepts).
void OnAcceptRequested() {
  State* s = state;
  if (!s) return;
  uint64_t count;
  ssize_t ignored = ::read(s->acceptRequestFd, &count, sizeof count);
  (void)ignored;
  // Cleared before the accepts, so that an arrival after them asks again.
  s->acceptRequested.store(false, std::memory_order_seq_cst);
  bool idle = s->requestIdle.exchange(false, std::memory_order_relaxed);
  s->pacedNow.clear();
  {
    std::lock_guard<std::mutex> guard(s->acceptLock);
    for (const AcceptWatch& w : s->accepts) {
      if (w.paced) s->pacedNow.push_back(w);
    }
  }
  for (const AcceptWatch& w : s->pacedNow) AcceptRequested(w, idle);
}

}  // namespace

void RequestAccepts(State* s, bool idle) {
  if (idle) s->requestIdle.store(true, std::memory_order_relaxed);
  if (s->acceptRequested.exchange(true, std::memory_order_seq_cst)) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(s->acceptRequestFd, &one, sizeof one);
  (void)ignored;
}

void ForgetListener(State* s, Socket socket) {
  QSocketNotifier* watcher = nullptr;
  {
    std::lock_guard<std::mutex> guard(s->acceptLock);
    auto it =
        std::find_if(s->accepts.begin(), s->accepts.end(), [&](const AcceptWatch& w) { return w.socket == socket; });
    if (it == s->accepts.end()) return;
    watcher = it->watcher;
    s->accepts.erase(it);
  }
  ::epoll_ctl(s->epollFd, EPOLL_CTL_DEL, socket, nullptr);
  // Off the poll set before the descriptor closes; deleted once no signal of
  // its own is being delivered.
  RunOnUiThread([watcher] {
    EnableWatcher(watcher, false);
    watcher->deleteLater();
  });
}

void PauseListener(Socket socket, int milliseconds) {
  RunOnUiThread([socket, milliseconds] {
    if (!state) return;
    std::lock_guard<std::mutex> guard(state->acceptLock);
    AcceptWatch* w = FindAccept(state, socket);
    if (!w || w->paused) return;
    QSocketNotifier* watcher = w->watcher;
    w->paused = true;
    w->paced = false;
    EnableWatcher(watcher, false);
    SetListening(state, socket, false);
    QTimer::singleShot(milliseconds, watcher, [socket, watcher] { ResumeAccept(socket, watcher); });
  });
}

}  // namespace notifier

bool WatchListener(Socket listener, ListenerTarget* target) {
  notifier::State* s = notifier::state;
  if (!s || listener < 0) return false;
  notifier::ForgetListener(s, listener);
  QSocketNotifier* watcher = nullptr;
  RunOnUiThread([&] {
    if (!s->acceptRequestWatcher) {
      s->acceptRequestWatcher = new QSocketNotifier(s->acceptRequestFd, QSocketNotifier::Read);
      QObject::connect(s->acceptRequestWatcher, &QSocketNotifier::activated, notifier::OnAcceptRequested);
    }
    watcher = new QSocketNotifier(listener, QSocketNotifier::Read);
    QObject::connect(watcher, &QSocketNotifier::activated,
                     [watcher, target, listener] { notifier::AcceptFrom(listener, watcher, target); });
  });
  std::lock_guard<std::mutex> guard(s->acceptLock);
  s->accepts.push_back({listener, target, watcher});
  s->accepts.back().forecast = notifier::ForecastConnections(s, listener);
  return true;
}

}  // namespace platform
