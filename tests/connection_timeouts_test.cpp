// The time-outs, with the limit shortened: a peer that sends no complete head,
// or stops reading its answer, is closed like any other end; one that keeps
// reading is not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "server/engine/connection_timeouts.h"
#include "server/http/request_head.h"
#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

constexpr int64_t kShortLimit = 300;       // Milliseconds.
constexpr int kSmallBuffer = 4096;         // Makes the engine's sends wait on the client.
constexpr int kLargeFolderEntries = 2000;  // A listing far larger than both socket buffers.

class ConnectionTimeoutTest : public ServingTest {
protected:
  void SetUp() override {
    SetRequestTimeoutMilliseconds(kShortLimit);
    ServingTest::SetUp();
  }
  void TearDown() override {
    ServingTest::TearDown();
    SetRequestTimeoutMilliseconds(int64_t{kRequestTimeoutSeconds} * 1000);
  }

  // Connects, sends what is given, then waits without reading; gives how
  // long the server took to close, or -1 when it did not within 5 s.
  int64_t ClosedAfter(const std::string& sent, int receiveBuffer = 0) {
    int64_t elapsed = -1;
    EXPECT_TRUE(testsupport::RunBesideEventLoop([&] {
      int fd = testsupport::ConnectLoopback(port, receiveBuffer);
      auto start = std::chrono::steady_clock::now();
      if (!sent.empty()) testsupport::SendAll(fd, sent);
      std::this_thread::sleep_for(std::chrono::milliseconds(kShortLimit * 3));
      timeval wait = {5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[65536];
      ssize_t n;
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      }
      if (n == 0 || errno == ECONNRESET) {
        elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      }
      ::close(fd);
    }));
    return elapsed;
  }
};

TEST_F(ConnectionTimeoutTest, APeerThatSendsNothingIsClosed) {
  EXPECT_GE(ClosedAfter(""), kShortLimit);
  EXPECT_TRUE(WaitForRows(0));
}

TEST_F(ConnectionTimeoutTest, AHeadThatNeverEndsIsClosed) {
  EXPECT_GE(ClosedAfter("GET / HTTP/1.1\r\nHost: x\r\n"), kShortLimit);
  EXPECT_TRUE(WaitForRows(0));
}

TEST_F(ConnectionTimeoutTest, APeerThatStopsReadingIsClosedAndItsPageFreed) {
  for (int i = 0; i < kLargeFolderEntries; ++i) Put("large/entry-" + std::to_string(i) + ".bin", "x");
  int small = kSmallBuffer;
  ::setsockopt(engine.listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  int fd = -1;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    fd = testsupport::ConnectLoopback(port, kSmallBuffer);
    testsupport::SendAll(fd, "GET /large/ HTTP/1.1\r\n\r\n");
  }));
  // The answer waits for the client, holding its page and its row, until the limit.
  ASSERT_TRUE(testsupport::RunEventLoopUntil([&] { return PagesHeld() == 1 && Rows() == 1; }, 2000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForRows(0));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortLimit / 2));
  EXPECT_EQ(PagesHeld(), 0u);
  EXPECT_EQ(PageFiles(), 0u);
  EXPECT_TRUE(testsupport::RunEventLoopUntil(testsupport::LoopbackEngine::NoConnectionOpen))
      << "its record is released too";
  ::close(fd);
}

TEST_F(ConnectionTimeoutTest, AResponseThatKeepsMovingIsNotCut) {
  std::string body = testsupport::Pattern(128 * 1024, 9);
  Put("slow.bin", body);
  int small = kSmallBuffer;
  ::setsockopt(engine.listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string response;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(testsupport::RunBesideEventLoop(
      [&] {
        int fd = testsupport::ConnectLoopback(port, kSmallBuffer);
        testsupport::SendAll(fd, "GET /slow.bin HTTP/1.1\r\n\r\n");
        // Pauses shorter than the limit, over a whole far longer than it.
        std::string received;
        char buffer[16384];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
          received.append(buffer, static_cast<size_t>(n));
          std::this_thread::sleep_for(std::chrono::milliseconds(kShortLimit / 10));
        }
        response = received;
        ::close(fd);
      },
      60000));
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kShortLimit * 2));
  EXPECT_EQ(BodyOf(response).size(), body.size());
  EXPECT_TRUE(BodyOf(response) == body);
}

}  // namespace
}  // namespace brimfell
