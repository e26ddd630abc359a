// Synchronous requests: a queue guarded by a mutex, an eventfd that wakes the
// user-interface thread's event loop, and a per-request completion flag that
// the requesting thread waits on.
#include "platform/ui_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct Request {
  const std::function<void()>* fn;
  std::atomic<int> done{0};  // 1 once the user-interface thread has run fn; set under the queue's lock.
};

struct Queue {
  std::mutex lock;
  std::condition_variable pending;   // Signalled on every push.
  std::condition_variable answered;  // Signalled whenever a request is done.
  std::deque<Request*> requests;
  std::atomic<int> waiting{0};  // requests.size(), readable without the lock.
  int wakeFd = -1;              // eventfd, readable while requests wait.
};

Queue queue;
std::thread::id uiThreadId;
QSocketNotifier* wakeWatcher = nullptr;

void SignalWake() {
  uint64_t one = 1;
  ssize_t ignored = ::write(queue.wakeFd, &one, sizeof one);
  (void)ignored;
}

Request* PopRequest() {
  std::lock_guard<std::mutex> guard(queue.lock);
  if (queue.requests.empty()) return nullptr;
  Request* request = queue.requests.front();
  queue.requests.pop_front();
  queue.waiting.store(static_cast<int>(queue.requests.size()), std::memory_order_release);
  // Pushes only wake an empty queue; should this request open a modal loop,
  // that loop must still be woken for the ones behind it.
  if (!queue.requests.empty()) SignalWake();
  return request;
}

// The requester may return, and its request go, as soon as it sees done: it
// is set under the lock, and the signal goes through the queue, never the
// request.
void MarkDone(Request* request) {
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    request->done.store(1, std::memory_order_release);
  }
  queue.answered.notify_all();
}

// One request at a time, so that a request that opens a modal loop leaves the
// rest to be carried out from inside that loop.
void DrainRequests() {
  while (Request* request = PopRequest()) {
    (*request->fn)();
    MarkDone(request);
  }
}

// A worker answering a request usually makes the next one within a few
// microseconds; looking for it a little longer than that spares both threads
// a sleep and a wake-up per request.
constexpr auto kLingerForNextRequest = std::chrono::microseconds(50);
constexpr auto kSpinForAnswer = std::chrono::microseconds(50);

void OnWake() {
  uint64_t count;
  ssize_t ignored = ::read(queue.wakeFd, &count, sizeof count);
  (void)ignored;
  DrainRequests();
  auto until = std::chrono::steady_clock::now() + kLingerForNextRequest;
  while (std::chrono::steady_clock::now() < until) {
    if (queue.waiting.load(std::memory_order_acquire) > 0) {
      DrainRequests();
      until = std::chrono::steady_clock::now() + kLingerForNextRequest;
    }
  }
}

}  // namespace

void InitUiThread() {
  uiThreadId = std::this_thread::get_id();
  if (queue.wakeFd < 0) queue.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!wakeWatcher) {
    wakeWatcher = new QSocketNotifier(queue.wakeFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(wakeWatcher, &QSocketNotifier::activated, [] { OnWake(); });
  }
}

bool IsUiThread() { return std::this_thread::get_id() == uiThreadId; }

void RunOnUiThread(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  Request request;
  request.fn = &fn;
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    wasEmpty = queue.requests.empty();
    queue.requests.push_back(&request);
    queue.waiting.store(static_cast<int>(queue.requests.size()), std::memory_order_release);
  }
  queue.pending.notify_one();
  if (wasEmpty) SignalWake();
  // Most requests are carried out within microseconds: watching for that
  // first costs less than the sleep and wake-up of a blocking wait.
  auto until = std::chrono::steady_clock::now() + kSpinForAnswer;
  while (request.done.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until) {
  }
  if (request.done.load(std::memory_order_acquire) != 0) return;
  std::unique_lock<std::mutex> guard(queue.lock);
  queue.answered.wait(guard, [&] { return request.done.load(std::memory_order_relaxed) != 0; });
}

void PostToUiThread(std::function<void()> fn) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(application, std::move(fn), Qt::QueuedConnection);
}

void ServeUiRequestsUntil(const std::function<bool()>& done) {
  for (;;) {
    DrainRequests();
    if (done()) return;
    std::unique_lock<std::mutex> guard(queue.lock);
    queue.pending.wait_for(guard, std::chrono::milliseconds(1), [] { return !queue.requests.empty(); });
  }
}

void ServeUiRequestsFor(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  ServeUiRequestsUntil([until] { return std::chrono::steady_clock::now() >= until; });
}

}  // namespace platform
