// Linux backend of the socket notification service, in two halves.
//
// A listener is watched level-triggered by the user-interface thread's event
// loop itself (a QSocketNotifier on its descriptor): nothing is re-armed per
// accept, and the receiver takes every pending connection at each message.
// It is also in the worker's epoll set, edge-triggered, only as a forecast:
// a connection that arrives wakes both threads at once, and a worker with
// nothing else to do waits a moment for the hand-over instead of going back
// to sleep and being woken again by it, one wake-up after the other.
// While the worker is behind, the forecast also paces the accepts: the
// watcher is off, and the worker asks for the waiting connections when it
// next looks for work, so that they come as one batch per wake-up of the
// user-interface thread instead of one or two (AcceptFrom).
//
// A connection goes to the worker first as a read event of its own, without
// the kernel's help: a client sends its request with the connection, so the
// worker usually reads it, answers and closes before the socket ever needs
// watching. Only a connection still open after that first turn is added to
// the epoll instance the worker waits on, once, edge-triggered for input,
// output and the peer's close; the add reports what is already pending, so
// nothing that happened in between is lost. It leaves the set when its
// descriptor is closed. Nothing is re-armed per event either: the rules of
// the service that edges alone would not keep are kept in a few flag bits
// per socket. A write event is reported only after a send that would block,
// a close only once, and a receive that filled its buffer raises read again
// although no new data arrives.
#include "platform/notifier.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/ui_thread.h"

namespace platform::notifier {

namespace {

constexpr int kEventsPerWake = 256;  // Readiness taken from the kernel per wait.
// The kernel's default ceiling on descriptors (fs.nr_open): no socket value
// reaches it. The flags cost 4 bytes of address space per value, and memory
// only for the pages whose sockets are used.
constexpr size_t kMaxDirectSockets = size_t{1} << 20;

// A connection's flag bits.
enum DirectFlag : uint32_t {
  kRegistered = 1,
  kSelectsRead = 2,
  kSelectsWrite = 4,
  kSelectsClose = 8,
  kWantsWrite = 16,     // A send would block: the next output edge is reported.
  kCloseReported = 32,  // The peer's close is reported once per connection.
  kFresh = 64,          // Accepted, waiting for its first turn on the worker.
  kUnwatched = 128,     // Had its first turn, not yet in the epoll set.
  kListening = 256,     // A listener that accepts: its input edges forecast a hand-over.
  kPaced = 512,         // A listener whose accepts wait for the worker's request (see AcceptFrom).
};

constexpr uint32_t kDirectMask = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

// How long a worker with nothing else to do waits for a connection that a
// listener has announced: longer than the accepting thread usually takes to
// wake, accept and hand it over (a few to some tens of microseconds), short
// enough that a thread held up elsewhere costs the worker no more than that.
constexpr auto kHandOverWait = std::chrono::microseconds(50);

// Connections taken at one accept message from which the worker is taken to
// be behind: the next ones may then wait in the listener's queue until the
// worker asks for them, instead of waking this thread one or two at a time.
constexpr uint64_t kPacedBatch = 2;

struct AcceptWatch {
  Socket socket;
  MessageTarget* target;
  unsigned message;
  QSocketNotifier* watcher;  // Made, enabled and deleted on the user-interface thread.
  bool forecast = false;     // In the worker's set: its accepts can be paced.
  bool paced = false;        // The worker asks for the accepts; the watcher is off.
  bool paused = false;       // PauseAccept's time is running; the watcher is off.
};

// Sockets handed from any thread to the worker's next wait, in their order.
// The flag spares the wait the lock while the list is empty.
struct SocketList {
  std::atomic<bool> pending{false};
  std::mutex lock;  // Guards sockets.
  std::vector<Socket> sockets;

  void Push(Socket socket) {
    std::lock_guard<std::mutex> guard(lock);
    sockets.push_back(socket);
    // Sequentially consistent: it pairs with the waiter's flag (WaitForReadiness).
    pending.store(true, std::memory_order_seq_cst);
  }
  // What was pushed, into taken (emptied first); the two swap their room, so
  // neither side allocates once both have grown.
  void TakeInto(std::vector<Socket>* taken) {
    taken->clear();
    if (!pending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lock);
    taken->swap(sockets);
    pending.store(false, std::memory_order_release);
  }
};

struct State {
  int epollFd = -1;  // The connections, waited on by WaitDirect.
  // eventfd in that set, edge-triggered and never read: each write is an
  // edge of its own, and the count cannot reach its ceiling (2^64 - 2).
  int interruptFd = -1;
  // Indexed by socket value; zero pages from calloc, so that only the
  // sockets in use cost memory. Read and written through std::atomic_ref:
  // the user-interface thread registers, the worker reports and forgets.
  uint32_t* flags = nullptr;
  SocketList readAgain;   // Sockets whose last receive filled its buffer.
  std::mutex acceptLock;  // Guards accepts.
  std::vector<AcceptWatch> accepts;
  SocketList fresh;                       // Accepted connections, for their first turn.
  std::atomic<bool> waiterAsleep{false};  // WaitDirect is (about to be) blocked in the kernel.
  std::atomic<uint64_t> handOvers{0};     // Connections given to SelectDirect so far.
  // The worker's request to accept from the paced listeners: an eventfd the
  // user-interface thread watches, written once until that thread has read it.
  int acceptRequestFd = -1;
  std::atomic<bool> acceptRequested{false};
  std::atomic<bool> requestIdle{false};
  QSocketNotifier* acceptRequestWatcher = nullptr;  // The user-interface thread's.
  std::vector<AcceptWatch> pacedNow;                // The user-interface thread's.
  // The worker's own: what it took from the two lists at the last wait, and
  // the connections that had their first turn then, to be watched at the
  // next wait if still open.
  std::vector<Socket> taken;
  std::vector<Socket> unwatched;
};

// Non-null between Start and Stop. Set by Start on the start-up thread before
// any socket is registered; the user-interface thread reads it first when a
// listener, registered after Start, is accepted from, and the worker only once
// it has been started after Start, so both see it set. Stop runs once neither
// calls in (quit sequence, after the worker has ended).
State* state = nullptr;

std::atomic_ref<uint32_t> FlagsOf(State* s, Socket socket) { return std::atomic_ref<uint32_t>(s->flags[socket]); }

bool InDirectRange(Socket socket) { return socket >= 0 && static_cast<size_t>(socket) < kMaxDirectSockets; }

// The codes one edge-triggered report stands for, flags updated. A socket's
// read comes before its write and its close, as the peer sent them.
int TakeCodes(State* s, Socket socket, uint32_t ready, uint32_t* codes) {
  std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
  uint32_t f = flags.load(std::memory_order_acquire);
  if (!(f & kRegistered)) return 0;
  int n = 0;
  uint32_t taken = 0;
  if ((ready & EPOLLIN) && (f & kSelectsRead)) codes[n++] = kFdRead;
  if ((ready & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && (f & kWantsWrite)) {
    codes[n++] = kFdWrite;
    taken |= kWantsWrite;
  }
  if ((ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && (f & kSelectsClose) && !(f & kCloseReported)) {
    codes[n++] = kFdClose;
  }
  if (taken) flags.fetch_and(~taken, std::memory_order_acq_rel);
  if (n && codes[n - 1] == kFdClose) flags.fetch_or(kCloseReported, std::memory_order_acq_rel);
  return n;
}

// Each Deliver gives the number of events it handed to sink.
int DeliverReadAgain(State* s, Sink sink, void* context) {
  s->readAgain.TakeInto(&s->taken);
  int delivered = 0;
  for (Socket socket : s->taken) {
    uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
    if ((f & kRegistered) && (f & kSelectsRead)) {
      sink(context, socket, kFdRead);
      ++delivered;
    }
  }
  return delivered;
}

// Adds socket to the worker's set for events, or changes what it is watched
// for if a descriptor of that value is there already. False if it is not in
// the set.
bool WatchInEpoll(State* s, Socket socket, uint32_t events) {
  epoll_event ev = {};
  ev.events = events;
  ev.data.fd = socket;
  if (::epoll_ctl(s->epollFd, EPOLL_CTL_ADD, socket, &ev) == 0) return true;
  return errno == EEXIST && ::epoll_ctl(s->epollFd, EPOLL_CTL_MOD, socket, &ev) == 0;
}

// The connections whose first turn has passed and which are still open go
// into the epoll set. A value closed and accepted again meanwhile is fresh
// once more and waits for its own turn.
void WatchUnwatched(State* s) {
  for (Socket socket : s->unwatched) {
    std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & kRegistered) || !(f & kUnwatched) || (f & kFresh)) continue;
    flags.fetch_and(~kUnwatched, std::memory_order_acq_rel);
    WatchInEpoll(s, socket, kDirectMask);
  }
  s->unwatched.clear();
}

// A fresh connection's first turn: a read event, as if its request had been
// announced (a read that finds nothing waits for the next one).
int DeliverFresh(State* s, Sink sink, void* context) {
  s->fresh.TakeInto(&s->taken);
  int delivered = 0;
  for (Socket socket : s->taken) {
    std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & kRegistered) || !(f & kFresh)) continue;
    flags.fetch_xor(kFresh | kUnwatched, std::memory_order_acq_rel);
    s->unwatched.push_back(socket);
    if (f & kSelectsRead) {
      sink(context, socket, kFdRead);
      ++delivered;
    }
  }
  return delivered;
}

// Tells the core that this is a wait loop: its sibling thread runs, and it
// draws less power.
void PauseInLoop() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// True once a connection has been handed over, false after kHandOverWait.
bool AwaitHandOver(State* s) {
  auto until = std::chrono::steady_clock::now() + kHandOverWait;
  while (!s->fresh.pending.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    PauseInLoop();
  }
  return true;
}

// Blocks in the kernel unless work is known to be waiting (sockets to read
// again, or fresh connections). The accepting thread wakes the waiter only
// when it is asleep, and the flag that says so is raised before the last
// look at the fresh list, so no hand-over is missed.
int WaitForReadiness(State* s, epoll_event* ready, bool workWaiting) {
  int timeout = 0;
  if (!workWaiting) {
    s->waiterAsleep.store(true, std::memory_order_seq_cst);
    if (s->fresh.pending.load(std::memory_order_seq_cst)) s->waiterAsleep.store(false, std::memory_order_relaxed);
    else timeout = -1;
  }
  int count;
  do {
    count = ::epoll_wait(s->epollFd, ready, kEventsPerWake, timeout);
  } while (count < 0 && errno == EINTR);
  s->waiterAsleep.store(false, std::memory_order_relaxed);
  return count;
}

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
  if (InDirectRange(socket)) FlagsOf(s, socket).store(listening ? uint32_t{kListening} : 0u, std::memory_order_release);
}

// The forecast is a help, not a need: if the add fails, hand-overs still wake
// the worker, but the listener's accepts cannot be paced (false).
bool ForecastConnections(State* s, Socket socket) {
  if (!InDirectRange(socket)) return false;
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
  // after its wait has taken the listener's edge (WaitDirect).
  if (paced) FlagsOf(s, socket).fetch_or(kPaced, std::memory_order_seq_cst);
  else FlagsOf(s, socket).fetch_and(~uint32_t{kPaced}, std::memory_order_seq_cst);
  return paced;
}

// The receiver's message, only if a connection waits (or the queue cannot
// say): an accept that finds none costs more than the question.
void AcceptIfWaiting(Socket socket, MessageTarget* target, unsigned message) {
  if (WaitingConnections(socket) != 0) target->HandleSocketMessage(message, socket, kFdAccept);
}

// On the user-interface thread: the receiver takes every pending connection.
// When it took kPacedBatch or more and mayPace holds (the worker has work
// queued behind them), this thread stops watching the listener: the worker,
// which sees every arrival in its own set, asks for the next accepts when it
// next looks for work, and they then come as one larger batch. Any other
// batch gives the watching back to the watcher. Either way each connection
// in the queue is accepted by someone who is woken for it, and always on
// this thread.
void AcceptBatch(Socket socket, QSocketNotifier* watcher, MessageTarget* target, unsigned message, bool mayPace) {
  uint64_t before = state->handOvers.load(std::memory_order_relaxed);
  target->HandleSocketMessage(message, socket, kFdAccept);
  if (!state) return;
  uint64_t batch = state->handOvers.load(std::memory_order_relaxed) - before;
  if (SetPacing(state, socket, watcher, batch >= kPacedBatch && mayPace)) AcceptIfWaiting(socket, target, message);
}

// For the listener's watcher: the worker is behind while it has not yet
// taken the last hand-over.
void AcceptFrom(Socket socket, QSocketNotifier* watcher, MessageTarget* target, unsigned message) {
  if (!state) return;
  AcceptBatch(socket, watcher, target, message, state->fresh.pending.load(std::memory_order_relaxed));
}

// For the worker's request. Its arrival may have been taken by the batch
// before, so the queue is asked first; a request that finds nothing changes
// nothing, since every later arrival still reaches the worker. A worker that
// asked with nothing else to do is not behind: its turn now waits for this
// thread.
void AcceptRequested(const AcceptWatch& w, bool workerIdle) {
  if (WaitingConnections(w.socket) == 0) return;
  AcceptBatch(w.socket, w.watcher, w.target, w.message, !workerIdle);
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

// On the worker: a paced listener has a connection waiting.
void RequestAccepts(State* s, bool idle) {
  if (idle) s->requestIdle.store(true, std::memory_order_relaxed);
  if (s->acceptRequested.exchange(true, std::memory_order_seq_cst)) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(s->acceptRequestFd, &one, sizeof one);
  (void)ignored;
}

void ForgetAccept(State* s, Socket socket) {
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

}  // namespace

bool Start() {
  if (state) return true;
  auto* s = new State;
  s->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  s->interruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->acceptRequestFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  s->flags = static_cast<uint32_t*>(std::calloc(kMaxDirectSockets, sizeof(uint32_t)));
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

bool SelectAccept(Socket socket, MessageTarget* target, unsigned message) {
  State* s = state;
  if (!s || socket < 0) return false;
  ForgetAccept(s, socket);
  QSocketNotifier* watcher = nullptr;
  RunOnUiThread([&] {
    if (!s->acceptRequestWatcher) {
      s->acceptRequestWatcher = new QSocketNotifier(s->acceptRequestFd, QSocketNotifier::Read);
      QObject::connect(s->acceptRequestWatcher, &QSocketNotifier::activated, OnAcceptRequested);
    }
    watcher = new QSocketNotifier(socket, QSocketNotifier::Read);
    QObject::connect(watcher, &QSocketNotifier::activated,
                     [watcher, target, message, socket] { AcceptFrom(socket, watcher, target, message); });
  });
  std::lock_guard<std::mutex> guard(s->acceptLock);
  s->accepts.push_back({socket, target, message, watcher});
  s->accepts.back().forecast = ForecastConnections(s, socket);
  return true;
}

void PauseAccept(Socket socket, int milliseconds) {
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

bool SelectDirect(Socket socket, uint32_t events) {
  State* s = state;
  if (!s || !InDirectRange(socket)) return false;
  uint32_t f = kRegistered | kFresh;
  if (events & kFdRead) f |= kSelectsRead;
  if (events & kFdWrite) f |= kSelectsWrite;
  if (events & kFdClose) f |= kSelectsClose;
  // A fresh connection has nothing to write yet: write readiness counts only
  // after a send that would block.
  FlagsOf(s, socket).store(f, std::memory_order_release);
  s->handOvers.fetch_add(1, std::memory_order_relaxed);
  s->fresh.Push(socket);
  if (s->waiterAsleep.exchange(false, std::memory_order_seq_cst)) InterruptWait();
  return true;
}

void Reenable(Socket socket, uint32_t eventCode) {
  State* s = state;
  if (!s || !InDirectRange(socket)) return;
  std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
  uint32_t f = flags.load(std::memory_order_acquire);
  if (!(f & kRegistered)) return;
  if (eventCode == kFdWrite && (f & kSelectsWrite)) {
    flags.fetch_or(kWantsWrite, std::memory_order_acq_rel);
  } else if (eventCode == kFdRead && (f & kSelectsRead)) {
    s->readAgain.Push(socket);
  }
}

void WaitDirect(Sink sink, void* context) {
  State* s = state;
  if (!s) return;
  WatchUnwatched(s);
  bool readAgain = s->readAgain.pending.load(std::memory_order_acquire);
  epoll_event ready[kEventsPerWake];
  int count = WaitForReadiness(s, ready, readAgain);
  int delivered = readAgain ? DeliverReadAgain(s, sink, context) : 0;
  delivered += DeliverFresh(s, sink, context);
  bool announced = false;
  bool acceptsWanted = false;
  for (int i = 0; i < count; ++i) {
    Socket socket = ready[i].data.fd;
    if (socket == s->interruptFd || !InDirectRange(socket)) continue;
    uint32_t f = FlagsOf(s, socket).load(std::memory_order_seq_cst);
    if (f & kListening) {
      announced = true;
      acceptsWanted |= (f & kPaced) != 0;
      continue;
    }
    uint32_t codes[3];
    int n = TakeCodes(s, socket, ready[i].events, codes);
    for (int k = 0; k < n; ++k) sink(context, socket, codes[k]);
    delivered += n;
  }
  if (acceptsWanted) RequestAccepts(s, delivered == 0);
  // A worker with events to handle goes on; the hand-over reaches its next
  // wait, or the wait after if it comes later (it then wakes the worker).
  if (announced && delivered == 0 && AwaitHandOver(s)) DeliverFresh(s, sink, context);
}

void InterruptWait() {
  State* s = state;
  if (!s) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(s->interruptFd, &one, sizeof one);
  (void)ignored;
}

void Forget(Socket socket) {
  State* s = state;
  if (!s || socket < 0) return;
  // Closing the descriptor takes it out of the epoll set; only our flags must
  // go now, before the value can be handed out again.
  if (InDirectRange(socket) && (FlagsOf(s, socket).exchange(0, std::memory_order_acq_rel) & kRegistered)) return;
  ForgetAccept(s, socket);
}

}  // namespace platform::notifier
