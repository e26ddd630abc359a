// Who wakes for a listener's connections: its watcher on the user-interface
// thread, or, while the worker is behind, the worker's own request. Over a
// real loopback listener, with this thread as the user-interface thread and
// the waits for connection events run one at a time, as the worker runs them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notifier.h"
#include "tests/test_support.h"

namespace platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, host order.

// Accepts until the queue is empty and hands each connection to the waiter,
// as the server does.
class AcceptingTarget : public ListenerTarget {
public:
  void HandleListenerEvent(Socket listener, uint32_t eventCode) override {
    if (eventCode != kConnectionWaiting) return;
    for (Socket s; (s = Accept(listener)) != kInvalidSocket;) {
      WatchConnection(s, kReadable | kPeerClosed);
      std::lock_guard<std::mutex> guard(lock);
      accepted.push_back(s);
    }
    if (afterAccepts) {
      auto step = std::move(afterAccepts);
      afterAccepts = nullptr;
      step();
    }
  }
  size_t Accepted() {
    std::lock_guard<std::mutex> guard(lock);
    return accepted.size();
  }

  std::mutex lock;
  std::vector<Socket> accepted;
  // Run once, after the accepts of the next notification: between a batch's
  // last accept and the pacing that may follow it.
  std::function<void()> afterAccepts;
};

class AcceptPacingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartSockets());
    listener_ = CreateTcpSocket();
    ASSERT_NE(listener_, kInvalidSocket);
    ASSERT_TRUE(BindIpv4(listener_, htonl(kLoopback), 0));
    ASSERT_TRUE(Listen(listener_, 64));
    ASSERT_TRUE(SetNonBlocking(listener_));
    port_ = LocalPort(listener_);
    ASSERT_TRUE(WatchListener(listener_, &target_));
  }
  void TearDown() override {
    for (Socket s : target_.accepted) CloseSocket(s);
    for (int fd : clients_) ::close(fd);
    CloseSocket(listener_);
    CleanupSockets();
  }

  // On loopback a connection is in the listener's queue once connect returns;
  // this thread's event loop does not run meanwhile.
  void Connect(int count) {
    for (int i = 0; i < count; ++i) clients_.push_back(testsupport::ConnectLoopback(port_));
  }
  bool AcceptedReaches(size_t count, int timeoutMs = 5000) {
    return testsupport::RunEventLoopUntil([&] { return target_.Accepted() >= count; }, timeoutMs);
  }
  // One of the worker's waits, on a thread of its own while this thread runs
  // its event loop: the sockets whose events it handed over.
  std::vector<Socket> WorkerTurn() {
    std::vector<Socket> delivered;
    auto turn = std::async(std::launch::async, [&] {
      WaitConnectionEvents([](void* to, Socket s, uint32_t) { static_cast<std::vector<Socket>*>(to)->push_back(s); },
                           &delivered);
    });
    testsupport::RunEventLoopUntil([&] { return turn.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    turn.get();
    return delivered;
  }
  // The listener's queue holds count connections (asked, not accepted).
  bool QueueHolds(int count) {
    for (int tries = 0; tries < 5000; ++tries) {
      if (WaitingConnections(listener_) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // One of the worker's waits while this thread is held up, as it is inside
  // a batch.
  static std::vector<Socket> WorkerTurnWhileBusy() {
    std::vector<Socket> delivered;
    std::async(std::launch::async, [&] {
      WaitConnectionEvents([](void* to, Socket s, uint32_t) { static_cast<std::vector<Socket>*>(to)->push_back(s); },
                           &delivered);
    }).get();
    return delivered;
  }
  std::vector<Socket> AcceptedFrom(size_t first, size_t end) {
    std::lock_guard<std::mutex> guard(target_.lock);
    std::vector<Socket> sockets(target_.accepted.begin() + first, target_.accepted.begin() + end);
    std::sort(sockets.begin(), sockets.end());
    return sockets;
  }
  static std::vector<Socket> Sorted(std::vector<Socket> sockets) {
    std::sort(sockets.begin(), sockets.end());
    return sockets;
  }

  AcceptingTarget target_;
  Socket listener_ = kInvalidSocket;
  uint16_t port_ = 0;
  std::vector<int> clients_;
};

// The whole round: a batch taken while the worker still has the last one
// waiting hands the watching over; the next connections wait for the
// worker's request and come as one batch; a worker that asks with nothing
// else to do gets its connection and hands the watching back.
TEST_F(AcceptPacingTest, ABusyWorkerAsksForTheAcceptsAndAnIdleOneGivesTheWatchingBack) {
  Connect(1);
  ASSERT_TRUE(AcceptedReaches(1));
  Connect(2);
  ASSERT_TRUE(AcceptedReaches(3)) << "two at once, taken by the watcher";

  Connect(2);
  EXPECT_FALSE(AcceptedReaches(4, 200)) << "the worker is behind: nobody accepts before it asks";

  EXPECT_EQ(Sorted(WorkerTurn()), AcceptedFrom(0, 3));
  ASSERT_TRUE(AcceptedReaches(5)) << "the worker asked when it took its work";
  EXPECT_EQ(Sorted(WorkerTurn()), AcceptedFrom(3, 5));

  // Nothing is waiting for the worker now: the arrival wakes it, it asks,
  // and its turn ends with the connection or the next one does.
  Connect(1);
  std::vector<Socket> delivered;
  for (int turn = 0; turn < 100 && delivered.empty(); ++turn) delivered = WorkerTurn();
  ASSERT_EQ(target_.Accepted(), 6u);
  EXPECT_EQ(delivered, AcceptedFrom(5, 6));

  Connect(1);
  EXPECT_TRUE(AcceptedReaches(7)) << "the watcher accepts again without the worker";
}

// A connection that arrives after a batch's last accept, and whose arrival a
// worker's wait takes before the listener is marked paced, is asked for by
// nobody later: the watcher is off and that worker saw no paced listener. The
// batch that begins the pacing therefore looks at the queue once more.
TEST_F(AcceptPacingTest, AConnectionArrivingAsPacingBeginsIsTakenByThatBatch) {
  Connect(1);
  ASSERT_TRUE(AcceptedReaches(1));
  std::vector<Socket> seenByWorker;
  target_.afterAccepts = [&] {
    Connect(1);
    EXPECT_TRUE(QueueHolds(1));
    seenByWorker = WorkerTurnWhileBusy();
  };
  Connect(2);
  ASSERT_TRUE(testsupport::RunEventLoopUntil([&] { return !target_.afterAccepts; }));
  EXPECT_EQ(Sorted(seenByWorker), AcceptedFrom(0, 3)) << "the worker's wait ran inside the batch";
  EXPECT_EQ(target_.Accepted(), 4u) << "the batch that began pacing took the late arrival";
}

}  // namespace
}  // namespace platform
