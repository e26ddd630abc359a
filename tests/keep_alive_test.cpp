// Persistent connections over real sockets: several requests on one
// connection, pipelined ones answered in order, the answers after which the
// server closes (and say so), the idle limit and the request cap (both
// through the tests' seams), and a pipelining client that does not read
// held back by its own connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/connection_timeouts.h"
#include "server/engine/request_handler.h"
#include "server/engine/server_state.h"
#include "shell/control_ids.h"
#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

constexpr int64_t kShortIdle = 300;  // Milliseconds.

class KeepAliveTest : public ServingTest {
protected:
  void SetUp() override {
    ServingTest::SetUp();
    Put("a.txt", "alpha");
    Put("b.txt", "bravo!");
  }
  void TearDown() override {
    ServingTest::TearDown();
    SetKeepAliveIdleMilliseconds(int64_t{kKeepAliveIdleSeconds} * 1000);
    maxRequestsPerConnection = kMaxRequestsPerConnection;
  }

  static std::string TextHead(size_t length) { return FileHead(length, "text/plain; charset=utf-8"); }

  // True when the server closes the connection within two seconds (the
  // idle limit is far longer in these tests unless a test shortens it).
  static bool ClosesSoon(int fd) {
    timeval wait = {2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
  }
  // True when nothing comes and the connection stays open for a while.
  static bool StaysOpen(int fd, int milliseconds) {
    timeval wait = {0, milliseconds * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    return ::recv(fd, &byte, 1, 0) == -1 && errno == EAGAIN;
  }

  std::string Cell(int column) {
    char text[64] = {};
    ui::ListViewGetItemText(dialog.get(), kConnectionList, 0, column, text, sizeof text);
    return text;
  }
};

// Two requests one after the other on one connection: both answered, byte
// for byte, and the connection's one row counts both.
TEST_F(KeepAliveTest, TwoRequestsOnOneConnectionAreBothAnsweredAndCountedInOneRow) {
  const std::string first = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string second = "GET /b.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  int fd = -1;
  std::string answers[2];
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    fd = testsupport::ConnectLoopback(port);
    testsupport::AnswerReader reader(fd);
    testsupport::SendAll(fd, first);
    answers[0] = reader.Next();
    testsupport::SendAll(fd, second);
    answers[1] = reader.Next();
    EXPECT_TRUE(StaysOpen(fd, 100));
  }));
  EXPECT_EQ(answers[0], TextHead(5) + "alpha");
  EXPECT_EQ(answers[1], TextHead(6) + "bravo!");
  ASSERT_TRUE(WaitForRows(1)) << "one row for the connection";
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] {
    return Cell(3) == std::to_string(first.size() + second.size()) + " " && Cell(4) == "11 ";
  })) << Cell(3)
      << "/" << Cell(4);
  ::close(fd);
  EXPECT_TRUE(WaitForRows(0)) << "the client's close ends it";
}

// Requests sent together are answered in their order, each once, the
// body-less answers (HEAD, 304, a redirect) keeping the connection too; the
// one that asks for the close is the last answered.
TEST_F(KeepAliveTest, PipelinedRequestsAreAnsweredInOrder) {
  Put("sub/x", "x");
  const std::string notModified =
      "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLast-Modified: " +
      std::string(kServedFileDate) + "\r\n\r\n";
  const std::string redirect =
      "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLocation: "
      "/sub/\r\n\r\n";
  struct Exchange {
    std::string request;
    std::string answer;
    bool head = false;  // A HEAD: its answer has no body.
  };
  const struct {
    const char* what;
    std::vector<Exchange> exchanges;
    bool closes;  // The server closes after the last answer.
  } cases[] = {
      {"a pair",
       {{"GET /a.txt HTTP/1.1\r\n\r\n", TextHead(5) + "alpha"},
        {"GET /b.txt HTTP/1.1\r\n\r\n", TextHead(6) + "bravo!"}},
       false},
      {"a triple, the last closing",
       {{"GET /b.txt HTTP/1.1\r\n\r\n", TextHead(6) + "bravo!"},
        {"GET /a.txt HTTP/1.1\r\n\r\n", TextHead(5) + "alpha"},
        {"GET /b.txt HTTP/1.1\r\nConnection: close\r\n\r\n", Closing(TextHead(6)) + "bravo!"}},
       true},
      {"HEAD, 304 and a redirect between",
       {{"HEAD /a.txt HTTP/1.1\r\n\r\n", TextHead(5), true},
        {"GET /a.txt HTTP/1.1\r\nIf-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n\r\n", notModified},
        {"GET /sub HTTP/1.1\r\n\r\n", redirect},
        {"GET /b.txt HTTP/1.1\r\n\r\n", TextHead(6) + "bravo!"}},
       false},
      {"HTTP/1.0 after HTTP/1.1",
       {{"GET /a.txt HTTP/1.1\r\n\r\n", TextHead(5) + "alpha"},
        {"GET /b.txt HTTP/1.0\r\n\r\n", Closing(TextHead(6)) + "bravo!"}},
       true},
      {"nothing answered past the close",
       {{"GET /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n", Closing(TextHead(5)) + "alpha"},
        {"GET /b.txt HTTP/1.1\r\n\r\n", ""}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent;
    for (const Exchange& e : c.exchanges) sent += e.request;
    std::vector<std::string> answers;
    bool closed = false;
    ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
      int fd = testsupport::ConnectLoopback(port);
      testsupport::SendAll(fd, sent);
      testsupport::AnswerReader reader(fd);
      for (const Exchange& e : c.exchanges) {
        if (!e.answer.empty()) answers.push_back(reader.Next(e.head));
      }
      closed = c.closes ? reader.Rest().empty() && ClosesSoon(fd) : StaysOpen(fd, 100);
      ::close(fd);
    }));
    size_t i = 0;
    for (const Exchange& e : c.exchanges) {
      if (!e.answer.empty()) {
        EXPECT_EQ(answers.at(i++), e.answer) << e.request;
      }
    }
    EXPECT_TRUE(closed) << (c.closes ? "closed after the last answer" : "kept open");
  }
  EXPECT_TRUE(WaitForRows(0));
}

// The answers after which the server closes, and says so: HTTP/1.0 (with or
// without a keep-alive token), "Connection: close", a request line without
// a version, and the errors after which the stream cannot be trusted.
TEST_F(KeepAliveTest, AnswersThatEndTheConnectionSaySoAndClose) {
  const struct {
    const char* what;
    const char* request;
    const char* statusLine;
  } cases[] = {
      {"HTTP/1.0", "GET /a.txt HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"HTTP/1.0 keep-alive", "GET /a.txt HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"Connection: close", "GET /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"HEAD, Connection: close", "HEAD /a.txt HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"no version", "GET /a.txt\r\n", "HTTP/1.1 200 OK\r\n"},
      {"malformed", " GET /a.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"a method not read", "POST /a.txt HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 405 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string answer;
    bool closed = false;
    ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
      int fd = testsupport::ConnectLoopback(port);
      testsupport::SendAll(fd, c.request);
      testsupport::AnswerReader reader(fd);
      answer = reader.Next(std::string(c.request).rfind("HEAD ", 0) == 0);
      closed = ClosesSoon(fd);
      ::close(fd);
    }));
    EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
    EXPECT_NE(HeadOf(answer).find("\r\nConnection: close\r\n\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(closed);
  }
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    int fd = testsupport::ConnectLoopback(port);
    testsupport::SendAll(fd, "GET /a.txt HTTP/1.1\r\n\r\nGET /" + std::string(kMaxRequestHead, 'z'));
    testsupport::AnswerReader reader(fd);
    EXPECT_EQ(reader.Next(), TextHead(5) + "alpha");
    std::string refused = reader.Next();
    EXPECT_EQ(refused.rfind("HTTP/1.1 431 ", 0), 0u) << refused.substr(0, 60);
    EXPECT_NE(refused.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << refused;
    EXPECT_TRUE(ClosesSoon(fd)) << "a head too large closes";
    ::close(fd);
  }));
}

// After an answer, a connection that sends nothing is closed at the idle
// limit; one that goes on asking is not, though it lives far longer.
TEST_F(KeepAliveTest, AnIdleConnectionIsClosedAtTheIdleLimitABusyOneIsNot) {
  SetKeepAliveIdleMilliseconds(kShortIdle);
  int64_t idleFor = -1;
  int busyAnswers = 0;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    int idle = testsupport::ConnectLoopback(port);
    int busy = testsupport::ConnectLoopback(port);
    testsupport::AnswerReader idleReader(idle), busyReader(busy);
    // Timed from before the request: no later than the answer's end, from
    // which the server counts.
    auto asked = std::chrono::steady_clock::now();
    testsupport::SendAll(idle, "GET /a.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(idleReader.Next(), TextHead(5) + "alpha");
    for (int i = 0; i < 12; ++i) {  // Some 1.2 s: four idle limits.
      testsupport::SendAll(busy, "GET /b.txt HTTP/1.1\r\n\r\n");
      if (busyReader.Next() == TextHead(6) + "bravo!") ++busyAnswers;
      std::this_thread::sleep_for(std::chrono::milliseconds(kShortIdle / 3));
    }
    if (ClosesSoon(idle)) {
      idleFor = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    }
    EXPECT_TRUE(StaysOpen(busy, 50)) << "the busy connection is still open";
    ::close(idle);
    ::close(busy);
  }));
  EXPECT_GE(idleFor, kShortIdle) << "closed, and not before the limit";
  EXPECT_EQ(busyAnswers, 12);
  EXPECT_TRUE(WaitForRows(0));
}

// The request cap (lowered through its seam): the last answer it allows
// says "Connection: close" and the connection ends; what was sent past it
// gets nothing.
TEST_F(KeepAliveTest, TheLastAnswerTheCapAllowsClosesTheConnection) {
  maxRequestsPerConnection = 3;
  std::vector<std::string> answers;
  std::string rest;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    int fd = testsupport::ConnectLoopback(port);
    std::string requests;
    for (int i = 0; i < 4; ++i) requests += "GET /a.txt HTTP/1.1\r\n\r\n";
    testsupport::SendAll(fd, requests);
    testsupport::AnswerReader reader(fd);
    for (int i = 0; i < 3; ++i) answers.push_back(reader.Next());
    rest = reader.Rest();
    ::close(fd);
  }));
  EXPECT_EQ(answers,
            (std::vector<std::string>{TextHead(5) + "alpha", TextHead(5) + "alpha", Closing(TextHead(5)) + "alpha"}));
  EXPECT_EQ(rest, "") << "closed after the third";
}

// A client that sends far more pipelined requests than the head buffer
// holds, and reads slowly through a small buffer, gets every answer, in
// order: the server stops reading while it cannot keep more, and reads the
// rest once the answers before have gone.
TEST_F(KeepAliveTest, APipelineLargerThanTheHeadBufferIsAnsweredWhole) {
  constexpr int kRequests = 600;  // Some 14 KB of requests.
  const std::string big = testsupport::Pattern(40000, 3);
  Put("big.bin", big);
  std::string requests;
  std::string expected;
  for (int i = 0; i < kRequests; ++i) {
    if (i % 2 == 0) {
      requests += "GET /big.bin HTTP/1.1\r\n\r\n";
      expected += FileHead(big.size(), "application/octet-stream") + big;
    } else {
      requests += "GET /a.txt HTTP/1.1\r\n\r\n";
      expected += TextHead(5) + "alpha";
    }
  }
  ASSERT_GT(requests.size(), kMaxRequestHead);
  std::string received;
  ASSERT_TRUE(testsupport::RunBesideEventLoop(
      [&] {
        int fd = testsupport::ConnectLoopback(port, 4096);
        std::thread sender([&] { testsupport::SendAll(fd, requests); });
        testsupport::AnswerReader reader(fd, 64 * 1024);
        for (int i = 0; i < kRequests; ++i) received += reader.Next();
        sender.join();
        ::close(fd);
      },
      60000));
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "every answer, in order";
}

// Small answers to a pipeline that the client reads only once the server's
// socket is full: some answer's head is cut by the full buffer, kept, and
// goes on from its cut at the write event, before its body and the answers
// after it.
TEST_F(KeepAliveTest, AHeadTheSocketTookOnlyInPartGoesOnWhereItStopped) {
  int small = 4096;
  ::setsockopt(engine.listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  constexpr int kRequests = 300;  // Some 7 KB of requests, 60 KB of answers.
  std::string requests, expected;
  for (int i = 0; i < kRequests; ++i) {
    bool a = i % 3 != 0;
    requests += a ? "GET /a.txt HTTP/1.1\r\n\r\n" : "GET /b.txt HTTP/1.1\r\n\r\n";
    expected += a ? TextHead(5) + "alpha" : TextHead(6) + "bravo!";
  }
  std::string received;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    int fd = testsupport::ConnectLoopback(port, 4096);
    testsupport::SendAll(fd, requests);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // Both buffers fill meanwhile.
    testsupport::AnswerReader reader(fd);
    for (int i = 0; i < kRequests; ++i) received += reader.Next();
    ::close(fd);
  }));
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "every answer whole, in order";
}

}  // namespace
}  // namespace brimfell
