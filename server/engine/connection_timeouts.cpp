// The time-out sweeps, each made by a worker over its own connections: the
// worker alone closes them, and its wait ends when the next sweep is due.
#include "server/engine/connection_timeouts.h"

#include <algorithm>
#include <chrono>

#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"
#include "server/http/request_head.h"

namespace brimfell {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
// A connection is closed at most this share of the limit late: fine enough
// for a person, and a sweep a second costs nothing next to serving.
constexpr int64_t kSweepsPerLimit = 4;
constexpr int64_t kLongestSweepPeriod = 1000;
constexpr int64_t kShortestSweepPeriod = 5;  // A shortened limit must not spin.

// Each state's limit runs from its own start: a response's from its last
// send, an idle connection's from its last answer's end, a head's from that
// end or, for the first request, the accept.
bool IsOverdue(const ConnectionRecord* connection, int64_t now, int64_t requestLimit, int64_t idleLimit) {
  switch (connection->state) {
    case ConnectionState::Responding: return now - connection->lastSendAt >= requestLimit;
    case ConnectionState::Idle: return now - connection->answerEndedAt >= idleLimit;
    case ConnectionState::AwaitingRequest:
    case ConnectionState::ReadingHead: break;
  }
  int64_t since = connection->answerEndedAt != 0 ? connection->answerEndedAt : connection->acceptedAt;
  return now - since >= requestLimit;
}

}  // namespace

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t RequestTimeoutMilliseconds() { return requestTimeoutMilliseconds.load(std::memory_order_relaxed); }

void SetRequestTimeoutMilliseconds(int64_t milliseconds) {
  requestTimeoutMilliseconds.store(milliseconds, std::memory_order_relaxed);
}

int64_t KeepAliveIdleMilliseconds() { return keepAliveIdleMilliseconds.load(std::memory_order_relaxed); }

void SetKeepAliveIdleMilliseconds(int64_t milliseconds) {
  keepAliveIdleMilliseconds.store(milliseconds, std::memory_order_relaxed);
}

int64_t SweepPeriodMilliseconds() {
  int64_t shorter = std::min(RequestTimeoutMilliseconds(), KeepAliveIdleMilliseconds());
  return std::clamp(shorter / kSweepsPerLimit, kShortestSweepPeriod, kLongestSweepPeriod);
}

void CloseTimedOutConnections(WorkerRecord* worker, int64_t now) {
  int64_t limit = RequestTimeoutMilliseconds();
  int64_t idleLimit = KeepAliveIdleMilliseconds();
  // A close unlinks the record, so the next one is taken first.
  for (ConnectionRecord* c = worker->connections; c;) {
    ConnectionRecord* older = c->next;
    if (IsOverdue(c, now, limit, idleLimit)) CloseConnection(c);
    c = older;
  }
}

}  // namespace brimfell
