// The connection side of the socket notification service, run by the worker:
// a connection's first turn, its epoll watch and the wait that reports them,
// with the listeners' forecast.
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
// per socket (notifier_shared.h says who sets and clears each). A write event
// is reported only after a send that would block, a close only once, and a
// receive that filled its buffer raises read again although no new data
// arrives.
//
// Each listener is in the same set, edge-triggered, only as a forecast: a
// connection that arrives wakes both threads at once, and a worker with
// nothing else to do waits a moment for the hand-over instead of going back
// to sleep and being woken again by it, one wake-up after the other.
#include <unistd.h>
#include <cerrno>
#include <chrono>

#include "platform/notifier_shared.h"

namespace platform {

namespace notifier {

namespace {

// The codes one edge-triggered report stands for, flags updated. A socket's
// read comes before its write and its close, as the peer sent them.
int TakeCodes(State* s, Socket socket, uint32_t ready, uint32_t* codes) {
  std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
  uint32_t f = flags.load(std::memory_order_acquire);
  if (!(f & kRegistered)) return 0;
  int n = 0;
  uint32_t taken = 0;
  if ((ready & EPOLLIN) && (f & kSelectsRead)) codes[n++] = kReadable;
  if ((ready & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && (f & kWantsWrite)) {
    codes[n++] = kWritable;
    taken |= kWantsWrite;
  }
  if ((ready & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && (f & kSelectsClose) && !(f & kCloseReported)) {
    codes[n++] = kPeerClosed;
  }
  if (taken) flags.fetch_and(~taken, std::memory_order_acq_rel);
  if (n && codes[n - 1] == kPeerClosed) flags.fetch_or(kCloseReported, std::memory_order_acq_rel);
  return n;
}

// Each Deliver gives the number of events it handed to sink.
int DeliverReadAgain(State* s, ConnectionEventSink sink, void* context) {
  s->readAgain.TakeInto(&s->taken);
  int delivered = 0;
  for (Socket socket : s->taken) {
    uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
    if ((f & kRegistered) && (f & kSelectsRead)) {
      sink(context, socket, kReadable);
      ++delivered;
    }
  }
  return delivered;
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
    WatchInEpoll(s, socket, kConnectionMask);
  }
  s->unwatched.clear();
}

// A fresh connection's first turn: a read event, as if its request had been
// announced (a read that finds nothing waits for the next one).
int DeliverFresh(State* s, ConnectionEventSink sink, void* context) {
  s->fresh.TakeInto(&s->taken);
  int delivered = 0;
  for (Socket socket : s->taken) {
    std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & kRegistered) || !(f & kFresh)) continue;
    flags.fetch_xor(kFresh | kUnwatched, std::memory_order_acq_rel);
    s->unwatched.push_back(socket);
    if (f & kSelectsRead) {
      sink(context, socket, kReadable);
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

}  // namespace

bool WatchInEpoll(State* s, Socket socket, uint32_t events) {
  epoll_event ev = {};
  ev.events = events;
  ev.data.fd = socket;
  if (::epoll_ctl(s->epollFd, EPOLL_CTL_ADD, socket, &ev) == 0) return true;
  return errno == EEXIST && ::epoll_ctl(s->epollFd, EPOLL_CTL_MOD, socket, &ev) == 0;
}

void NoteFullReceive(Socket socket) {
  State* s = state;
  if (!s || !InWatchedRange(socket)) return;
  uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
  if ((f & kRegistered) && (f & kSelectsRead)) s->readAgain.Push(socket);
}

void NoteBlockedSend(Socket socket) {
  State* s = state;
  if (!s || !InWatchedRange(socket)) return;
  std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
  uint32_t f = flags.load(std::memory_order_acquire);
  if ((f & kRegistered) && (f & kSelectsWrite)) flags.fetch_or(kWantsWrite, std::memory_order_acq_rel);
}

void Forget(Socket socket) {
  State* s = state;
  if (!s || socket < 0) return;
  // Closing the descriptor takes it out of the epoll set; only our flags must
  // go now, before the value can be handed out again.
  if (InWatchedRange(socket) && (FlagsOf(s, socket).exchange(0, std::memory_order_acq_rel) & kRegistered)) return;
  ForgetListener(s, socket);
}

}  // namespace notifier

bool WatchConnection(Socket connection, uint32_t events) {
  notifier::State* s = notifier::state;
  if (events & ~(kReadable | kWritable | kPeerClosed)) return false;
  if (!s || !notifier::InWatchedRange(connection)) return false;
  uint32_t f = notifier::kRegistered | notifier::kFresh;
  if (events & kReadable) f |= notifier::kSelectsRead;
  if (events & kWritable) f |= notifier::kSelectsWrite;
  if (events & kPeerClosed) f |= notifier::kSelectsClose;
  // A fresh connection has nothing to write yet: write readiness counts only
  // after a send that would block.
  notifier::FlagsOf(s, connection).store(f, std::memory_order_release);
  s->handOvers.fetch_add(1, std::memory_order_relaxed);
  s->fresh.Push(connection);
  if (s->waiterAsleep.exchange(false, std::memory_order_seq_cst)) InterruptConnectionWait();
  return true;
}

void WaitConnectionEvents(ConnectionEventSink sink, void* context) {
  using namespace notifier;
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
    if (socket == s->interruptFd || !InWatchedRange(socket)) continue;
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

void InterruptConnectionWait() {
  notifier::State* s = notifier::state;
  if (!s) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(s->interruptFd, &one, sizeof one);
  (void)ignored;
}

}  // namespace platform
