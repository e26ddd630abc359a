// Private to the socket notification service (notifier_epoll.cpp, its start
// and end; notifier_listeners.cpp, the user-interface thread's side;
// notifier_connections.cpp, the worker's side): the state the two sides
// share, and who writes, who reads and which ordering pairs them.
//
// A socket's flag bits (State::flags[socket], through std::atomic_ref); "ui"
// is the user-interface thread, "closer" the thread that closes the socket:
//
// | bit            | set by                   | cleared by              | read by        | ordering           |
// |----------------|--------------------------|-------------------------|----------------|--------------------|
// | kRegistered,   | WatchConnection (ui),    | ForgetSocket (closer),  | the worker     | release store /    |
// | kSelects*      | one store with kFresh    | exchange to 0           |                | acquire loads      |
// | kFresh         | WatchConnection (ui)     | DeliverFresh (worker)   | the worker     | then fresh's lock  |
// | kUnwatched     | DeliverFresh (worker)    | WatchUnwatched (worker) | the worker     | acq_rel RMWs       |
// | kWantsWrite    | NoteBlockedSend (worker) | TakeCodes (worker)      | TakeCodes      | acq_rel RMWs       |
// | kCloseReported | TakeCodes (worker)       | ForgetSocket (closer)   | TakeCodes      | acq_rel RMWs       |
// | kListening     | SetListening (ui, or     | SetListening (paused),  | the worker's   | release store /    |
// |                | start-up at the watch)   | ForgetSocket            | wait           | seq_cst load       |
// | kPaced         | SetPacing (ui)           | SetPacing (ui)          | the worker's   | seq_cst RMW /      |
// |                |                          |                         | wait           | seq_cst load       |
//
// The other shared variables:
//
// | variable        | written by                   | read by                 | ordering                   |
// |-----------------|------------------------------|-------------------------|----------------------------|
// | fresh           | WatchConnection (ui)         | the worker's wait       | lock; pending seq_cst      |
// | readAgain       | NoteFullReceive (worker)     | the worker's wait       | lock; release / acquire    |
// | waiterAsleep    | the worker's wait            | WatchConnection (ui)    | seq_cst both sides         |
// | interruptFd     | InterruptWait (any thread)   | the worker's epoll set  | the kernel's               |
// | handOvers       | WatchConnection (ui)         | AcceptBatch (ui)        | relaxed: one thread        |
// | acceptRequested | RequestAccepts (worker) sets | OnAcceptRequested (ui)  | seq_cst exchange / seq_cst |
// |                 |                              | clears it               | store before the accepts   |
// | requestIdle     | RequestAccepts (worker)      | OnAcceptRequested (ui)  | relaxed, after the eventfd |
// | acceptRequestFd | RequestAccepts (worker)      | OnAcceptRequested (ui)  | the kernel's               |
// | accepts         | WatchListener (start-up),    | ui                      | acceptLock                 |
// |                 | ui, ForgetListener (closer)  |                         |                            |
// | pacedNow        | ui only                      |                         |                            |
// | taken,unwatched | the worker only              |                         |                            |
//
// The pairs that carry a rule:
// - No hand-over missed: the worker raises waiterAsleep, then looks at
//   fresh.pending, and blocks only if it was empty; WatchConnection raises
//   fresh.pending, then exchanges waiterAsleep and wakes a sleeper. With
//   sequential consistency one of the two sees the other.
// - No paced arrival missed: a connection that arrives after SetPacing has
//   raised kPaced is seen paced by the worker's look after its wait has taken
//   the listener's edge, and the worker asks for it; one that arrived after
//   the batch's last accept but before the flag is taken by the batch's extra
//   look (AcceptIfWaiting).
// - An accept request asked for during the accepts asks again: the
//   user-interface thread clears acceptRequested before it accepts.
#pragma once

#include <sys/epoll.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/notifier.h"

class QSocketNotifier;  // The listener side's, made and used on the user-interface thread only.

namespace platform::notifier {

constexpr int kEventsPerWake = 256;  // Readiness taken from the kernel per wait.
// The kernel's default ceiling on descriptors (fs.nr_open): no socket value
// reaches it. The flags cost 4 bytes of address space per value, and memory
// only for the pages whose sockets are used.
constexpr size_t kMaxWatchedSockets = size_t{1} << 20;

// A socket's flag bits; the table above says who sets and clears each.
enum SocketFlag : uint32_t {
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

constexpr uint32_t kConnectionMask = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

// How long a worker with nothing else to do waits for a connection that a
// listener has announced: longer than the accepting thread usually takes to
// wake, accept and hand it over (a few to some tens of microseconds), short
// enough that a thread held up elsewhere costs the worker no more than that.
constexpr auto kHandOverWait = std::chrono::microseconds(50);

// Connections taken at one accept notification from which the worker is
// taken to be behind: the next ones may then wait in the listener's queue
// until the worker asks for them, instead of waking this thread one or two at
// a time.
constexpr uint64_t kPacedBatch = 2;

struct AcceptWatch {
  Socket socket;
  ListenerTarget* target;
  QSocketNotifier* watcher;  // Made, enabled and deleted on the user-interface thread.
  bool forecast = false;     // In the worker's set: its accepts can be paced.
  bool paced = false;        // The worker asks for the accepts; the watcher is off.
  bool paused = false;       // PauseListener's time is running; the watcher is off.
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
  int epollFd = -1;  // The connections, waited on by WaitConnectionEvents.
  // eventfd in that set, edge-triggered and never read: each write is an
  // edge of its own, and the count cannot reach its ceiling (2^64 - 2).
  int interruptFd = -1;
  // Indexed by socket value; zero pages from calloc, so that only the
  // sockets in use cost memory.
  uint32_t* flags = nullptr;
  SocketList readAgain;   // Sockets whose last receive filled its buffer.
  std::mutex acceptLock;  // Guards accepts.
  std::vector<AcceptWatch> accepts;
  SocketList fresh;                       // Accepted connections, for their first turn.
  std::atomic<bool> waiterAsleep{false};  // The worker's wait is (about to be) blocked in the kernel.
  std::atomic<uint64_t> handOvers{0};     // Connections given to WatchConnection so far.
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

// Non-null between StartNotifier and StopNotifier. Set on the start-up thread
// before any socket is registered; the user-interface thread reads it first
// when a listener, registered after the start, is accepted from, and the
// worker only once it has been started after the start, so both see it set.
// StopNotifier runs once neither calls in (quit sequence, after the worker
// has ended).
extern State* state;

inline std::atomic_ref<uint32_t> FlagsOf(State* s, Socket socket) {
  return std::atomic_ref<uint32_t>(s->flags[socket]);
}

inline bool InWatchedRange(Socket socket) { return socket >= 0 && static_cast<size_t>(socket) < kMaxWatchedSockets; }

// The connection side's (notifier_connections.cpp).
// Adds socket to the worker's set for events, or changes what it is watched
// for if a descriptor of that value is there already. False if it is not in
// the set.
bool WatchInEpoll(State* s, Socket socket, uint32_t events);

// The listener side's (notifier_listeners.cpp).
// On the worker: a paced listener has a connection waiting.
void RequestAccepts(State* s, bool idle);
// Drops a listener's watch, from any thread; nothing for another socket.
void ForgetListener(State* s, Socket socket);

}  // namespace platform::notifier
