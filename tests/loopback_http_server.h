// A small HTTP/1.1 server on 127.0.0.1 for the client and download tests:
// each request is answered by the test's handler, byte for byte as told,
// including answers no ordinary server gives (cut bodies, silence, slowness).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace loopback {

struct HttpReply {
  enum class Framing { Length, Chunked, Close };
  std::string status = "200 OK";
  std::vector<std::string> headers;  // Whole "Name: value" lines of ours.
  std::string body;
  Framing framing = Framing::Length;
  std::string interim;                  // Sent before the status line (a 100 Continue).
  size_t cutAfter = std::string::npos;  // Close the connection after this many body bytes.
  size_t pieceSize = 0;                 // 0: the body in one send.
  int pieceDelayMs = 0;                 // Pause before every piece.
  int headDelayMs = 0;                  // Pause before the status line.
  bool silent = false;                  // Accept the request, never answer.
  long long declaredLength = -1;        // Content-Length to announce instead of the body's own (Length framing).
};

struct ReceivedRequest {
  std::string requestLine;           // "GET /x HTTP/1.1".
  std::vector<std::string> headers;  // As received, without line ends.
  int connection = 0;                // 1 for the first connection accepted, and so on.

  bool HasHeader(const std::string& name) const {
    for (const std::string& h : headers) {
      if (h.size() > name.size() && h[name.size()] == ':' && strncasecmp(h.c_str(), name.c_str(), name.size()) == 0) {
        return true;
      }
    }
    return false;
  }
};

// "Sun, 06 Nov 1994 08:49:37 GMT" for seconds since 1970, whatever the locale.
inline std::string HttpDate(int64_t unixSeconds) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// A port on which nothing listens: bound, then closed again.
inline int ClosedPort() {
  uint16_t port = 0;
  int fd = testsupport::ListenOnFreePort(1, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

class HttpServer {
public:
  using Handler = std::function<HttpReply(const ReceivedRequest&)>;

  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
    uint16_t port = 0;
    listener_ = testsupport::ListenOnFreePort(64, &port);
    port_ = port;
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~HttpServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
  }

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Connections() const { return connections_.load(); }
  std::vector<ReceivedRequest> Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  // Replies whose body did not go out whole because the client went away.
  int AbandonedReplies() const { return abandoned_.load(); }

private:
  void AcceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      int one = 1;  // Head and body go out as separate sends: no waiting for acknowledgements.
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int number = ++connections_;
      std::lock_guard<std::mutex> guard(lock_);
      open_.push_back(fd);
      threads_.emplace_back([this, fd, number] { Serve(fd, number); });
    }
  }

  // Waits for readability in short steps so that a stopping server is noticed.
  bool WaitReadable(int fd) {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, 50);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  bool ReadHead(int fd, std::string* pending, std::string* head) {
    for (;;) {
      size_t end = pending->find("\r\n\r\n");
      if (end != std::string::npos) {
        *head = pending->substr(0, end);
        pending->erase(0, end + 4);
        return true;
      }
      if (!WaitReadable(fd)) return false;
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending->append(buffer, static_cast<size_t>(n));
    }
  }

  bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  void Pause(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Sends the reply; false when the connection must end after it.
  bool SendReply(int fd, const HttpReply& reply) {
    if (reply.headDelayMs) Pause(reply.headDelayMs);
    std::string head = reply.interim + "HTTP/1.1 " + reply.status + "\r\n";
    for (const std::string& h : reply.headers) head += h + "\r\n";
    if (reply.framing == HttpReply::Framing::Length) {
      long long length = reply.declaredLength >= 0 ? reply.declaredLength : static_cast<long long>(reply.body.size());
      head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (reply.framing == HttpReply::Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    if (reply.framing == HttpReply::Framing::Close) head += "Connection: close\r\n";
    head += "\r\n";
    if (!SendAll(fd, head)) return false;
    size_t limit = std::min(reply.cutAfter, reply.body.size());
    size_t piece = reply.pieceSize ? reply.pieceSize : std::max<size_t>(reply.body.size(), 1);
    for (size_t at = 0; at < limit; at += piece) {
      if (reply.pieceDelayMs) Pause(reply.pieceDelayMs);
      if (stopping_) return false;
      std::string part = reply.body.substr(at, std::min(piece, limit - at));
      if (reply.framing == HttpReply::Framing::Chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        part = size + part + "\r\n";
      }
      if (!SendAll(fd, part)) {
        ++abandoned_;
        return false;
      }
    }
    if (limit < reply.body.size()) return false;
    if (reply.framing == HttpReply::Framing::Chunked && !SendAll(fd, "0\r\n\r\n")) return false;
    return reply.framing != HttpReply::Framing::Close;
  }

  void Serve(int fd, int number) {
    std::string pending, head;
    while (ReadHead(fd, &pending, &head)) {
      ReceivedRequest request;
      request.connection = number;
      for (size_t start = 0; start < head.size();) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(start, end - start);
        if (request.requestLine.empty()) request.requestLine = line;
        else request.headers.push_back(line);
        start = end + 2;
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(request);
      }
      HttpReply reply = handler_(request);
      if (reply.silent) {
        WaitReadable(fd);  // Until the client gives up or the server stops.
        break;
      }
      if (!SendReply(fd, reply)) break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < open_.size(); ++i) {
      if (open_[i] == fd) open_.erase(open_.begin() + static_cast<long>(i));
    }
    ::close(fd);
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> abandoned_{0};
  std::thread acceptor_;
  std::mutex lock_;  // Guards the three lists below.
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::vector<ReceivedRequest> requests_;
};

// Replies by request path ("/a/b", from the request line), "404 Not Found"
// for any other: the handler of a site whose answers a test sets, from any
// thread, before or while it is asked. Declare it before its server.
class ReplyTable {
public:
  void Set(const std::string& path, const HttpReply& reply) {
    std::lock_guard<std::mutex> guard(lock_);
    replies_[path] = reply;
  }
  HttpReply operator()(const ReceivedRequest& r) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t start = r.requestLine.find(' ') + 1;
    auto found = replies_.find(r.requestLine.substr(start, r.requestLine.rfind(' ') - start));
    if (found != replies_.end()) return found->second;
    HttpReply missing;
    missing.status = "404 Not Found";
    return missing;
  }

private:
  std::mutex lock_;
  std::map<std::string, HttpReply> replies_;
};

}  // namespace loopback
