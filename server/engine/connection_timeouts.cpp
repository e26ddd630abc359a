// The time-out sweeps. The sweeper thread only tells the worker a sweep is
// due; the worker, which alone closes connections, carries it out.
#include "server/engine/connection_timeouts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/http/request_head.h"

namespace brimfell {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
// A connection is closed at most this share of the limit late: fine enough
// for a person, and a sweep a second costs nothing next to serving.
constexpr int64_t kSweepsPerLimit = 4;
constexpr int64_t kLongestSweepPeriod = 1000;
constexpr int64_t kShortestSweepPeriod = 5;  // A shortened limit must not spin.

int64_t SweepPeriod() {
  return std::clamp(RequestTimeoutMilliseconds() / kSweepsPerLimit, kShortestSweepPeriod, kLongestSweepPeriod);
}

bool IsOverdue(const ConnectionRecord* connection, int64_t now, int64_t limit) {
  int64_t accepted = connection->acceptedAt.load(std::memory_order_acquire);
  if (accepted == 0) return false;  // Still being registered.
  int64_t since = connection->state == ConnectionState::Responding ? connection->lastSendAt : accepted;
  return now - since >= limit;
}

void RunSweeper() {
  std::unique_lock<std::mutex> guard(sweeperLock);
  while (!sweeperWake.wait_for(guard, std::chrono::milliseconds(SweepPeriod()), [] { return sweeperStop; })) {
    guard.unlock();
    RequestTimeoutSweep();
    guard.lock();
  }
  guard.unlock();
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

void CloseTimedOutConnections() {
  int64_t now = SteadyMilliseconds();
  int64_t limit = RequestTimeoutMilliseconds();
  std::vector<ConnectionRecord*> overdue;
  for (ListenerRecord* listener = listeners; listener; listener = listener->next) {
    std::lock_guard<std::mutex> guard(listener->connectionsLock);
    for (ConnectionRecord* c = listener->connections; c; c = c->next) {
      if (IsOverdue(c, now, limit)) overdue.push_back(c);
    }
  }
  // Closed outside the lock: the close reports to the user-interface thread,
  // which may be waiting for the lock to add a connection. Only this thread
  // frees records, so the ones gathered are still there.
  for (ConnectionRecord* connection : overdue) CloseConnection(connection);
}

void StartTimeoutSweeps() {
  {
    std::lock_guard<std::mutex> guard(sweeperLock);
    sweeperStop = false;
  }
  sweeper = std::thread(RunSweeper);
}

void StopTimeoutSweeps() {
  if (!sweeper.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(sweeperLock);
    sweeperStop = true;
  }
  sweeperWake.notify_one();
  sweeper.join();
}

}  // namespace brimfell
