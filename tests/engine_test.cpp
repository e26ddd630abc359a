// The server engine over real loopback sockets: a listener of the test's own
// on a free port, the real worker, ring, table and main-window controls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "config/served_folder.h"
#include "mirror/mirror_state.h"
#include "platform/sockets.h"
#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/socket_table.h"
#include "shell/control_ids.h"
#include "tests/test_support.h"
#include "toolkit/controls.h"
#include "toolkit/dialog.h"

namespace brimfell {
namespace {

using testsupport::SendAll;

// Tests that need a slow reader pass 4096 here, so that the server's sends fill up early; the
// others leave 0.
int Connect(uint16_t port, int receiveBuffer = 0) { return testsupport::ConnectLoopback(port, receiveBuffer); }

// With npos as the limit no response is ever long enough to stop the read, so callers count on the
// server closing the connection after its answer.
std::string ReadToEnd(int fd, size_t pauseEveryBytes = 0) {
  return testsupport::ReceiveUpTo(fd, std::string::npos, pauseEveryBytes);
}

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Each char keeps the
// low 8 bits of one draw, so zero bytes and line ends turn up in the body like any others.
std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// Files are given one known modification time, so that heads compare whole.
constexpr time_t kMarch4th2021 = 1614816000;
constexpr char kMarch4th2021Text[] = "Thu, 04 Mar 2021 00:00:00 GMT";

// Returns void because ASSERT_EQ needs it; a failure leaves this helper only, and the calling test
// goes on. The first entry is the access time, the second the modification time.
void SetDated(const std::string& path) {
  timespec times[2] = {{kMarch4th2021, 0}, {kMarch4th2021, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The date is set after the write, since writing moves the modification time to the present.
std::string WriteDated(const testsupport::ScratchFolder& folder, const std::string& name, const std::string& body) {
  std::string path = folder.Write(name, body);
  SetDated(path);
  return path;
}

// The head of an answer on a connection that stays open, or (closes) of the
// last one before the server closes.
std::string OkHeader(size_t length, const std::string& type = "application/octet-stream", bool closes = false) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
         "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: " + type +
         "\r\nLast-Modified: " + kMarch4th2021Text + "\r\nAccept-Ranges: bytes\r\n" +
         (closes ? "Connection: close\r\n" : "") + "\r\n";
}

using HostDialog = testsupport::EngineHostDialog;

class EngineTest : public ::testing::Test {
protected:
  // The engine reports to the dialog, so the dialog is built first. The root is set last, before
  // any test connects a client.
  void SetUp() override {
    dialog = std::make_unique<HostDialog>();
    ASSERT_TRUE(engine.Start(dialog.get()));
    listener = engine.listener;
    port = engine.port;
    SetRootFolder(folder.path().c_str());
  }

  // gtest calls this before it destroys the fixture's members, so the engine stops while the
  // dialog and the folder still exist. It also runs when an assertion in SetUp failed.
  void TearDown() override { engine.Stop(); }

  // Runs client on its own thread while this thread serves the window.
  void RunClient(const std::function<void()>& client) { ASSERT_TRUE(testsupport::RunBesideEventLoop(client)); }

  int Rows() { return ui::ListViewGetItemCount(dialog.get(), kConnectionList); }
  // A row shows once its worker's turn ends, so no row alone may mean one
  // not made yet: no rows also waits for every connection to have ended.
  bool WaitForRows(int rows) {
    return testsupport::RunEventLoopUntil(
        [&] { return Rows() == rows && (rows > 0 || testsupport::LoopbackEngine::NoConnectionOpen()); }, 5000);
  }

  std::string Fetch(const std::string& request, int receiveBuffer = 0, size_t pauseEvery = 0) {
    std::string response;
    RunClient([&] {
      int fd = Connect(port, receiveBuffer);
      SendAll(fd, request);
      response = testsupport::ReceiveAnswer(fd, false, pauseEvery);
      ::close(fd);
    });
    return response;
  }

  // Members are destroyed in reverse order: the engine goes before the dialog it was started with,
  // and the folder goes last.
  testsupport::ScratchFolder folder;
  std::unique_ptr<HostDialog> dialog;
  testsupport::LoopbackEngine engine;
  // Borrowed from engine and null until SetUp has started it. Tests reach through it to the
  // listening socket and its list of connections.
  ListenerRecord* listener = nullptr;
  uint16_t port = 0;
};

TEST_F(EngineTest, ServesFileBytesExactly) {
  // The sizes sit on both sides of 32768 to catch an error of one byte at that length; 100000 is
  // three times 32768 plus 1696, so its end falls inside a block. Size 0 must give a head and
  // nothing more.
  for (size_t size : {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{100000}}) {
    std::string body = RandomBytes(size, static_cast<unsigned>(size));
    WriteDated(folder, "f.bin", body);
    EXPECT_EQ(Fetch("GET /f.bin HTTP/1.1\r\nHost: x\r\n\r\n"), OkHeader(size) + body) << size;
  }
  EXPECT_TRUE(WaitForRows(0)) << "every connection ends with its response";
}

TEST_F(EngineTest, PercentEscapedAndBackslashNamesAreServed) {
  WriteDated(folder, "sub dir/\xC3\xA9t\xC3\xA9.txt", "summer");
  std::string head = OkHeader(6, "text/plain; charset=utf-8");
  EXPECT_EQ(Fetch("GET /sub%20dir/%C3%A9t%C3%A9.txt HTTP/1.1\r\n\r\n"), head + "summer");
  EXPECT_EQ(Fetch("GET \\sub%20dir\\%c3%a9t%c3%a9.txt HTTP/1.1\r\n\r\n"), head + "summer");
  EXPECT_EQ(Fetch("GET sub%20dir/%C3%A9t%C3%A9.txt\r\n\r\n"), OkHeader(6, "text/plain; charset=utf-8", true) + "summer")
      << "a request without a version closes";
}

// The status line and length of a response, read up to the blank line.
std::string HeaderOf(const std::string& response) {
  // The 4 keeps the blank line in the result, so its size is also the offset at which the body
  // starts. A response with no blank line comes back whole.
  size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? response : response.substr(0, end + 4);
}

TEST_F(EngineTest, AnswersFoldersAndMissingNamesWithGeneratedPages) {
  folder.Write("sub/inner.txt", "x");
  // The same folder is asked for with and without its final slash: "/sub" is redirected with an
  // empty body, "/sub/" is answered with the listing.
  const struct {
    const char* request;
    const char* statusLine;
    bool page;  // A generated page follows the head; else nothing does.
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"GET /sub HTTP/1.1\r\n\r\n", "HTTP/1.1 301 Moved Permanently\r\n", false},
      {"GET /sub/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"GET /docs/../sub/inner.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
      {"GET /missing.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 OK\r\n", true},
      {"GET /index.html?x=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 OK\r\n", true},
      {"GET /nul%00.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 OK\r\n", true},
  };
  for (const auto& c : cases) {
    std::string response = Fetch(c.request);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(response.rfind(c.statusLine, 0), 0u) << c.request << response.substr(0, 40);
    std::string header = HeaderOf(response);
    // "Content-Length: " is 16 characters long, and stoul stops at the carriage return after the
    // digits.
    size_t length = std::stoul(header.substr(header.find("Content-Length: ") + 16));
    EXPECT_EQ(response.size(), header.size() + length) << c.request;
    if (c.page) {
      EXPECT_EQ(response.find("<html>"), header.size()) << c.request;
    } else {
      EXPECT_EQ(length, 0u) << c.request;
    }
  }
}

// An empty root put in front of a request path would name real files of the machine, such as
// /etc/passwd. The last request gives the full path of a file that does exist, so its 404 can't
// come from a missing file.
TEST_F(EngineTest, WithoutAFolderEveryRequestIsNotFound) {
  folder.Write("f.txt", "secret");
  SetRootFolder("");
  for (const std::string& request :
       {std::string("GET / HTTP/1.1\r\n\r\n"), std::string("GET /etc/passwd HTTP/1.1\r\n\r\n"),
        "GET " + folder.path() + "/f.txt HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(Fetch(request).rfind("HTTP/1.1 404 OK\r\n", 0), 0u) << request;
  }
}

TEST_F(EngineTest, FilesOf2GiBAndMoreAnnounceTheirRealLength) {
  std::string path = folder.Write("disc.img", "");
  // truncate sets the length without writing any data. 3 GiB + 5 is 3221225477, more than a signed
  // 32-bit number holds, so a length kept in one would come out wrong in the head.
  ASSERT_EQ(::truncate(path.c_str(), 3LL * 1024 * 1024 * 1024 + 5), 0);
  // Dated only now, because truncate changes the modification time as well.
  SetDated(path);
  std::string header;
  RunClient([&] {
    int fd = Connect(port);
    SendAll(fd, "GET /disc.img HTTP/1.1\r\n\r\n");
    char buffer[4096];
    // Stops at the blank line and never reads the 3 GiB. The last receive may bring some of the
    // body along, which HeaderOf cuts off below.
    while (header.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      header.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
  });
  EXPECT_EQ(HeaderOf(header), OkHeader(3221225477u));
  EXPECT_TRUE(WaitForRows(0)) << "a client that leaves mid-file ends the response";
}

TEST_F(EngineTest, APausedResponseResumesAtTheExactByte) {
  // Accepted sockets inherit the listener's small send buffer, so sends would
  // block and partial sends happen throughout the file.
  int small = 4096;
  ::setsockopt(listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string body = RandomBytes(3 * 1024 * 1024 + 123, 7);
  WriteDated(folder, "big.bin", body);
  // A small receive buffer and a pause every 16384 bytes keep the client slower than the server,
  // so the response has to stop and go on many times.
  std::string response = Fetch("GET /big.bin HTTP/1.1\r\n\r\n", 4096, 16384);
  ASSERT_EQ(response.size(), OkHeader(body.size()).size() + body.size());
  // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch doesn't print megabytes of random bytes.
  EXPECT_TRUE(response == OkHeader(body.size()) + body);
  EXPECT_TRUE(WaitForRows(0));
}

// A request sent while the answer before it goes out (and its socket's
// buffer is full) is kept and answered after it, in order.
TEST_F(EngineTest, ASecondRequestDuringAResponseIsAnsweredAfterIt) {
  int small = 4096;
  ::setsockopt(listener->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string body = RandomBytes(2 * 1024 * 1024, 11);
  WriteDated(folder, "first.bin", body);
  WriteDated(folder, "second.txt", "second");
  std::string first, second;
  RunClient([&] {
    int fd = Connect(port, 4096);
    SendAll(fd, "GET /first.bin HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SendAll(fd, "GET /second.txt HTTP/1.1\r\n\r\n");
    testsupport::AnswerReader reader(fd, 16384);
    first = reader.Next();
    second = reader.Next();
    ::close(fd);
  });
  EXPECT_TRUE(first == OkHeader(body.size()) + body);
  EXPECT_EQ(second, OkHeader(6, "text/plain; charset=utf-8") + "second");
}

TEST_F(EngineTest, AnIncompleteHeadGetsNoAnswerUntilItEnds) {
  WriteDated(folder, "f.bin", "body");
  RunClient([&] {
    int fd = Connect(port);
    SendAll(fd, "GET /f.bin HTTP/1.1\r\nHost: x\r\n");
    timeval wait = {0, 300000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), -1) << "no reply and no close";
    EXPECT_EQ(errno, EAGAIN);
    SendAll(fd, "\r\n");
    EXPECT_EQ(testsupport::ReceiveAnswer(fd), OkHeader(4) + "body");
    ::close(fd);
  });
  EXPECT_TRUE(WaitForRows(0));
}

TEST_F(EngineTest, APeerThatResetsBeforeItsRequestIsClosed) {
  int fd = -1;
  RunClient([&] { fd = Connect(port); });
  ASSERT_TRUE(WaitForRows(1));
  RunClient([&] {
    linger reset = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  });
  EXPECT_TRUE(WaitForRows(0));
  EXPECT_TRUE(testsupport::RunEventLoopUntil(testsupport::LoopbackEngine::NoConnectionOpen))
      << "its record is released too";
}

// A close that leaves bytes unread sends a reset, which must come after the
// answer, not instead of it (as it would if the answer's last bytes were
// still held back for the end of sending). The request is followed by more
// than one receive takes. On a connection that stays, those bytes are the
// next request's head, too large: answered 431, then closed.
TEST_F(EngineTest, AnAnswerLeavesWholeAlthoughBytesAreLeftUnread) {
  WriteDated(folder, "f.bin", "body");
  const std::string unread(96 * 1024, 'x');
  EXPECT_EQ(Fetch("GET /f.bin HTTP/1.0\r\n\r\n" + unread), OkHeader(4, "application/octet-stream", true) + "body");
  std::string page = Fetch("GET /missing HTTP/1.0\r\n\r\n" + unread);
  ASSERT_EQ(page.rfind("HTTP/1.1 404 ", 0), 0u) << page.substr(0, 80);
  std::string header = HeaderOf(page);
  EXPECT_NE(header.find("\r\nConnection: close\r\n"), std::string::npos) << header;
  EXPECT_EQ(page.size(), header.size() + std::stoul(header.substr(header.find("Content-Length: ") + 16)));
  std::string first, then;
  RunClient([&] {
    int fd = Connect(port);
    SendAll(fd, "GET /f.bin HTTP/1.1\r\n\r\n" + unread);
    testsupport::AnswerReader reader(fd);
    first = reader.Next();
    then = reader.Rest();
    ::close(fd);
  });
  EXPECT_EQ(first, OkHeader(4) + "body");
  EXPECT_EQ(then.rfind("HTTP/1.1 431 ", 0), 0u) << then.substr(0, 80);
  EXPECT_NE(then.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << then;
}

// The workers accept for themselves: a connection that arrives while the
// user-interface thread is held is served all the same.
TEST_F(EngineTest, AConnectionArrivingWhileTheWindowIsBusyIsServed) {
  WriteDated(folder, "f.bin", "body");
  std::string response;
  RunClient([&] {
    std::atomic<bool> held{false};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&held] {
          held = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        },
        Qt::QueuedConnection);
    while (!held) std::this_thread::yield();
    int fd = Connect(port);
    SendAll(fd, "GET /f.bin HTTP/1.1\r\n\r\n");
    response = testsupport::ReceiveAnswer(fd);
    ::close(fd);
  });
  EXPECT_EQ(response, OkHeader(4) + "body");
}

// Also for a connection whose record served others before: their counts
// must not carry over.
// Holds every box it is shown until released, noting the thread it came on.
class HoldingRecorder : public ui::Recorder {
public:
  bool OnMessageBox(const char* caption, const char* text, ui::MessageIcon) override {
    std::unique_lock<std::mutex> guard(lock_);
    boxes_.push_back(std::string(caption) + ": " + text);
    threads_.push_back(std::this_thread::get_id());
    shown_.notify_all();
    released_.wait(guard, [&] { return release_; });
    return true;
  }
  void OnSetText(ui::DialogHandle, int, const char*) override {}
  bool WaitShown() {
    std::unique_lock<std::mutex> guard(lock_);
    return shown_.wait_for(guard, std::chrono::seconds(10), [&] { return !boxes_.empty(); });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    release_ = true;
    released_.notify_all();
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> guard(lock_);
    return boxes_;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
  }

private:
  std::mutex lock_;
  std::condition_variable shown_, released_;
  bool release_ = false;
  std::vector<std::string> boxes_;
  std::vector<std::thread::id> threads_;
};

// A connection whose socket value is past the largest the worker serves is
// closed unanswered and the user told once, by the user-interface thread;
// while that box waits for its click, the worker serves the others. The
// limit is lowered to a few values above those open now, and the values up
// to it are taken, so that the next connections accepted lie past it.
TEST_F(EngineTest, ASocketValuePastTheLimitIsClosedWhileTheBoxAboutItWaits) {
  WriteDated(folder, "f.bin", "body");
  HoldingRecorder recorder;
  ui::SetRecorder(&recorder);
  std::vector<int> taken;
  auto giveBack = [&] {
    for (int fd : taken) ::close(fd);
    taken.clear();
  };
  std::vector<std::string> refusedAnswers;
  std::string servedMeanwhile, servedAfter;
  RunClient([&] {
    timeval wait = {10, 0};
    int waiting = Connect(port);  // Served below the limit; its request not ended yet.
    ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    SendAll(waiting, "GET /f.bin HTTP/1.1\r\n");
    for (int i = 0; i < 5000 && Rows() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    taken.push_back(spare);
    const int limit = spare + 8;
    largestServedSocket = static_cast<uint32_t>(limit);
    // Every value up to the limit in use, holes that closes left included.
    auto takeUpToLimit = [&] {
      for (;;) {
        int fd = ::fcntl(spare, F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || fd > limit) {
          if (fd >= 0) ::close(fd);
          return;
        }
        taken.push_back(fd);
      }
    };
    auto fetchRefused = [&] {
      takeUpToLimit();
      int refused = Connect(port);
      ::setsockopt(refused, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      SendAll(refused, "GET /f.bin HTTP/1.1\r\n\r\n");
      refusedAnswers.push_back(ReadToEnd(refused));
      ::close(refused);
    };
    fetchRefused();
    if (recorder.WaitShown()) {  // The user-interface thread waits in the box.
      SendAll(waiting, "\r\n");
      servedMeanwhile = testsupport::ReceiveAnswer(waiting);
    }
    ::close(waiting);
    // The server closes its end once it reads the close: only then is that
    // value free again, and it must be before the values are taken.
    for (int i = 0; i < 5000 && !testsupport::LoopbackEngine::NoConnectionOpen(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recorder.Release();
    fetchRefused();  // Refused again, and not told again.
    giveBack();
    int after = Connect(port);
    SendAll(after, "GET /f.bin HTTP/1.1\r\n\r\n");
    servedAfter = testsupport::ReceiveAnswer(after);
    ::close(after);
  });
  giveBack();
  largestServedSocket = kMaxReportedSocket;
  recorder.Release();
  ui::SetRecorder(nullptr);
  EXPECT_EQ(refusedAnswers, std::vector<std::string>(2, "")) << "closed without an answer";
  EXPECT_EQ(recorder.Boxes(), std::vector<std::string>{"Brimfel: Dépassement taille max socket"}) << "told once";
  EXPECT_EQ(recorder.Threads(), std::vector<std::thread::id>{std::this_thread::get_id()}) << "by this thread";
  EXPECT_EQ(servedMeanwhile, OkHeader(4) + "body") << "the worker does not wait for the box";
  EXPECT_EQ(servedAfter, OkHeader(4) + "body");
}

TEST_F(EngineTest, TheMonitorShowsPeerAndCounts) {
  WriteDated(folder, "f.bin", "body");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Fetch("GET /f.bin HTTP/1.1\r\n\r\n"), OkHeader(4) + "body");
  ASSERT_TRUE(WaitForRows(0));
  int fd = -1;
  RunClient([&] {
    fd = Connect(port);
    SendAll(fd, "GET / HTTP/1.1\r\nX\r\n");  // 19 bytes of a head that goes on.
  });
  ASSERT_TRUE(WaitForRows(1));
  char text[64];
  ASSERT_TRUE(testsupport::RunEventLoopUntil([&] {
    ui::ListViewGetItemText(dialog.get(), kConnectionList, 0, 3, text, sizeof text);
    return std::string(text) == "19 ";
  }));
  ui::ListViewGetItemText(dialog.get(), kConnectionList, 0, 1, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1");
  // "listener-connection": the connection's value names the record of this
  // client's connection in the table.
  ui::ListViewGetItemText(dialog.get(), kConnectionList, 0, 0, text, sizeof text);
  int listenerValue = -1, connectionValue = -1;
  ASSERT_EQ(std::sscanf(text, "%d-%d", &listenerValue, &connectionValue), 2) << text;
  char expected[32];
  snprintf(expected, sizeof expected, "%3d-%3d", listener->socket, connectionValue);
  EXPECT_STREQ(text, expected);
  auto* record = static_cast<ConnectionRecord*>(GetSocketSlot(connectionValue));
  ASSERT_TRUE(record && !record->isListener);
  EXPECT_EQ(record->peerPort, platform::LocalPort(fd));
  ::close(fd);
  EXPECT_TRUE(WaitForRows(0));
}

TEST_F(EngineTest, ManyClientsAtOnceAreAllServed) {
  std::string body = RandomBytes(50000, 3);
  WriteDated(folder, "page.bin", body);
  constexpr int kClients = 200;
  std::atomic<int> good{0};
  RunClient([&] {
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&] {
        int fd = Connect(port);
        SendAll(fd, "GET /page.bin HTTP/1.1\r\n\r\n");
        if (testsupport::ReceiveAnswer(fd) == OkHeader(body.size()) + body) ++good;
        ::close(fd);
      });
    }
    for (auto& t : clients) t.join();
  });
  EXPECT_EQ(good.load(), kClients);
  EXPECT_TRUE(WaitForRows(0));
}

}  // namespace
}  // namespace brimfell
