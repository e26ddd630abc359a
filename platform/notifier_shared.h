// Private to the socket notification service (notifier_epoll.cpp, its start,
// end and watch sets; notifier_listeners.cpp, the listeners' watch;
// notifier_connections.cpp, a connection's first turn, epoll watch and the
// wait): the state they share, and who writes and reads it.
//
// A socket's flag bits (State::flags[socket], through std::atomic_ref) are
// process-wide, indexed by socket value; a connection's are written only by
// the worker that owns it (it accepts, serves and closes it), a listener's by
// start-up (the watch) and by whoever closes it:
//
// | bit            | set by                     | cleared by               | read by     |
// |----------------|----------------------------|--------------------------|-------------|
// | kRegistered,   | WatchConnection, one store | Forget (exchange to 0)   | the worker  |
// | kSelects*      | with kFresh                |                          |             |
// | kFresh         | WatchConnection            | DeliverFresh             | the worker  |
// | kUnwatched     | DeliverFresh               | WatchUnwatched           | the worker  |
// | kWantsWrite    | NoteBlockedSend            | TakeCodes                | TakeCodes   |
// | kCloseReported | TakeCodes                  | Forget                   | TakeCodes   |
// | kListening     | WatchListener (start-up)   | Forget (the quit)        | every wait  |
//
// Above the bits, a connection's flags name the set of the worker that owns
// it (WatchConnection, with kRegistered); a set's lists and epoll events
// touch a socket only while its flags name that set.
//
// A listener's bit is stored (release) before the listener enters any set
// and read (acquire) by a wait that got an event for it; the others are one
// thread's, and their atomic access only keeps a value's next owner from
// seeing the previous owner's bits torn. Everything else in a WatchSet is
// its worker's alone, but for interruptFd (written by any thread).
#pragma once

#include <sys/epoll.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/notifier.h"

namespace platform {

// A listener a set has stopped watching for a while (PauseListener).
struct PausedListener {
  Socket socket;
  int64_t resumeAt;  // Steady-clock milliseconds.
};

struct WatchSet {
  // Which set a connection's flags name as its owner (never 0): a value
  // closed by one worker and accepted by another may still be in the first
  // one's lists, which must then leave it alone.
  uint32_t id = 0;
  int epollFd = -1;  // The listeners and this worker's connections.
  // eventfd in that set, edge-triggered and never read: each write is an
  // edge of its own, and the count cannot reach its ceiling (2^64 - 2).
  int interruptFd = -1;
  std::vector<Socket> fresh;      // Accepted, waiting for their first turn.
  std::vector<Socket> readAgain;  // Their last receive filled its buffer.
  std::vector<Socket> taken;      // What the wait took from the two lists.
  // Had their first turn at the last wait, to be watched at the next if
  // still open.
  std::vector<Socket> unwatched;
  std::vector<PausedListener> paused;
};

namespace notifier {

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
  kFresh = 64,          // Accepted, waiting for its first turn.
  kUnwatched = 128,     // Had its first turn, not yet in the epoll set.
  kListening = 256,     // A listener: its readiness means connections wait.
};
// A connection's flags carry its set's id above the bits.
constexpr int kOwnerShift = 16;
constexpr uint32_t kMaxSetId = 0xFFFF;

constexpr uint32_t kConnectionMask = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;

struct State {
  // Indexed by socket value; zero pages from calloc, so that only the
  // sockets in use cost memory.
  uint32_t* flags = nullptr;
  std::atomic<uint32_t> setsMade{0};  // For the sets' ids.
};

// Non-null between Start and Stop: set before any set is made or any socket
// watched, and cleared once every worker has ended (the quit sequence).
extern State* state;

// The set whose wait runs on this thread (its worker's), null elsewhere:
// the socket calls that report to the service (a full receive, a paused
// listener) run on the worker that owns the socket.
extern thread_local WatchSet* waitingSet;

inline std::atomic_ref<uint32_t> FlagsOf(State* s, Socket socket) {
  return std::atomic_ref<uint32_t>(s->flags[socket]);
}

// Whether flags f are those of a connection of set.
inline bool OwnedBy(uint32_t f, const WatchSet* set) { return (f >> kOwnerShift) == set->id; }

inline bool InWatchedRange(Socket socket) { return socket >= 0 && static_cast<size_t>(socket) < kMaxWatchedSockets; }

// Adds socket to set for events, or changes what it is watched for if a
// descriptor of that value is there already. False if it is not in the set.
bool WatchInEpoll(WatchSet* set, Socket socket, uint32_t events);

// The listener side's (notifier_listeners.cpp): puts back the listeners
// whose pause has run out; the wait's time-out, shortened so that the next
// one is not late.
int ResumePausedListeners(WatchSet* set, int timeoutMs);

}  // namespace notifier

}  // namespace platform
