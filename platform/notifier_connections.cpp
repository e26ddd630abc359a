// The connection side of the socket notification service, run by each
// worker on its own set: a connection's first turn, its epoll watch and the
// wait that reports them.
//
// A connection goes to its worker first as a read event of its own, without
// the kernel's help: a client sends its request with the connection, so the
// worker usually reads it and answers before the socket ever needs
// watching. Only a connection still open after that first turn is added to
// the worker's epoll set, once, edge-triggered for input, output and the
// peer's close; the add reports what is already pending, so nothing that
// happened in between is lost. It leaves the set when its descriptor is
// closed. Nothing is re-armed per event either: the rules of the service
// that edges alone would not keep are kept in a few flag bits per socket
// (notifier_shared.h says who sets and clears each). A write event is
// reported only after a send that would block, a close only once, and a
// receive that filled its buffer raises read again although no new data
// arrives.
#include <unistd.h>
#include <cerrno>

#include "platform/notifier_shared.h"

namespace platform {

namespace notifier {

namespace {

// The codes one edge-triggered report stands for, flags updated. A socket's
// read comes before its write and its close, as the peer sent them.
int TakeCodes(State* s, const WatchSet* set, Socket socket, uint32_t ready, uint32_t* codes) {
  std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
  uint32_t f = flags.load(std::memory_order_acquire);
  if (!(f & kRegistered) || !OwnedBy(f, set)) return 0;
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

void DeliverReadAgain(State* s, WatchSet* set, ConnectionEventSink sink, void* context) {
  set->taken.swap(set->readAgain);
  set->readAgain.clear();
  for (Socket socket : set->taken) {
    uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
    if ((f & kRegistered) && (f & kSelectsRead) && OwnedBy(f, set)) sink(context, socket, kReadable);
  }
}

// The connections whose first turn has passed and which are still open go
// into the epoll set. A value closed and accepted again meanwhile is fresh
// once more and waits for its own turn.
void WatchUnwatched(State* s, WatchSet* set) {
  for (Socket socket : set->unwatched) {
    std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & kRegistered) || !(f & kUnwatched) || (f & kFresh) || !OwnedBy(f, set)) continue;
    flags.fetch_and(~kUnwatched, std::memory_order_acq_rel);
    WatchInEpoll(set, socket, kConnectionMask);
  }
  set->unwatched.clear();
}

// A fresh connection's first turn: a read event, as if its request had been
// announced (a read that finds nothing waits for the next one).
void DeliverFresh(State* s, WatchSet* set, ConnectionEventSink sink, void* context) {
  set->taken.swap(set->fresh);
  set->fresh.clear();
  for (Socket socket : set->taken) {
    std::atomic_ref<uint32_t> flags = FlagsOf(s, socket);
    uint32_t f = flags.load(std::memory_order_acquire);
    if (!(f & kRegistered) || !(f & kFresh) || !OwnedBy(f, set)) continue;
    flags.fetch_xor(kFresh | kUnwatched, std::memory_order_acq_rel);
    set->unwatched.push_back(socket);
    if (f & kSelectsRead) sink(context, socket, kReadable);
  }
}

}  // namespace

bool WatchInEpoll(WatchSet* set, Socket socket, uint32_t events) {
  epoll_event ev = {};
  ev.events = events;
  ev.data.fd = socket;
  if (::epoll_ctl(set->epollFd, EPOLL_CTL_ADD, socket, &ev) == 0) return true;
  return errno == EEXIST && ::epoll_ctl(set->epollFd, EPOLL_CTL_MOD, socket, &ev) == 0;
}

void NoteFullReceive(Socket socket) {
  State* s = state;
  WatchSet* set = waitingSet;
  if (!s || !set || !InWatchedRange(socket)) return;
  uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
  if ((f & kRegistered) && (f & kSelectsRead) && OwnedBy(f, set)) set->readAgain.push_back(socket);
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
  // Closing the descriptor takes it out of every epoll set; only our flags
  // must go now, before the value can be handed out again.
  if (s && InWatchedRange(socket)) FlagsOf(s, socket).store(0, std::memory_order_release);
}

}  // namespace notifier

bool WatchConnection(WatchSet* set, Socket connection, uint32_t events) {
  notifier::State* s = notifier::state;
  if (events & ~(kReadable | kWritable | kPeerClosed)) return false;
  if (!s || !notifier::InWatchedRange(connection)) return false;
  uint32_t f = notifier::kRegistered | notifier::kFresh | set->id << notifier::kOwnerShift;
  if (events & kReadable) f |= notifier::kSelectsRead;
  if (events & kWritable) f |= notifier::kSelectsWrite;
  if (events & kPeerClosed) f |= notifier::kSelectsClose;
  // A fresh connection has nothing to write yet: write readiness counts only
  // after a send that would block.
  notifier::FlagsOf(s, connection).store(f, std::memory_order_release);
  set->fresh.push_back(connection);
  return true;
}

bool WatchedBy(const WatchSet* set, Socket connection) {
  notifier::State* s = notifier::state;
  if (!s || !notifier::InWatchedRange(connection)) return false;
  uint32_t f = notifier::FlagsOf(s, connection).load(std::memory_order_acquire);
  return (f & notifier::kRegistered) && notifier::OwnedBy(f, set);
}

void WaitConnectionEvents(WatchSet* set, int timeoutMs, ConnectionEventSink sink, void* context) {
  using namespace notifier;
  State* s = state;
  if (!s) return;
  waitingSet = set;
  WatchUnwatched(s, set);
  // Work already known (sockets to read again, fresh connections) is not
  // kept waiting: the kernel is only asked what else is ready.
  int timeout = ResumePausedListeners(set, timeoutMs);
  if (!set->readAgain.empty() || !set->fresh.empty()) timeout = 0;
  epoll_event ready[kEventsPerWake];
  int count;
  do {
    count = ::epoll_wait(set->epollFd, ready, kEventsPerWake, timeout);
  } while (count < 0 && errno == EINTR);
  if (!set->readAgain.empty()) DeliverReadAgain(s, set, sink, context);
  if (!set->fresh.empty()) DeliverFresh(s, set, sink, context);
  for (int i = 0; i < count; ++i) {
    Socket socket = ready[i].data.fd;
    if (socket == set->interruptFd || !InWatchedRange(socket)) continue;
    uint32_t f = FlagsOf(s, socket).load(std::memory_order_acquire);
    if (f == kListening) {
      sink(context, socket, kConnectionWaiting);
      continue;
    }
    uint32_t codes[3];
    int n = TakeCodes(s, set, socket, ready[i].events, codes);
    for (int k = 0; k < n; ++k) sink(context, socket, codes[k]);
  }
}

}  // namespace platform
