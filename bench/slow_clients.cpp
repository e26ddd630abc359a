// Many streams of one large file at once, for bench/serve.sh's case slow:
// CLIENTS connections to 127.0.0.1:PORT, each with a small receive buffer,
// each reading its whole body and then asking again (on the same connection
// when the server keeps it, else on a new one), on THREADS epoll loops. Every
// answer is checked: status 200, a Content-Length of SIZE, and exactly SIZE
// body bytes before the connection ends. Every client connects first and all
// ask at once, so that no server has to accept while it streams. Prints the
// body bytes received in the measured window (from that moment, for
// SECONDS), the bodies finished, the faults, and the CPU the server
// processes given by pid spent in that window (clock ticks).
// Usage: slow_clients PORT PATH CLIENTS SIZE SECONDS THREADS close|keepalive [PID...]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kReceiveBuffer = 16384;  // Per socket (the kernel doubles it): a slow, small window.
constexpr size_t kHeadLimit = 8192;    // A longer head is a fault.
constexpr size_t kBodyRead = 1048576;  // Discarded by the kernel (MSG_TRUNC), so not copied.
constexpr int kConnectingAtOnce = 64;  // Per thread, so that no listener's queue overflows.
constexpr int kEvents = 512;           // Per epoll_wait.
constexpr int kWaitMs = 20;            // Between looks at the clock.

enum class Phase { kConnecting, kWaiting, kHead, kBody };

struct Client {
  int fd = -1;
  Phase phase = Phase::kConnecting;
  std::string head;
  int64_t body = 0;   // Bytes of this answer's body so far.
  bool keep = false;  // The server keeps the connection after this answer.
};

struct Totals {
  std::atomic<int64_t> bytes{0};       // Body bytes inside the measured window.
  std::atomic<int64_t> bodies{0};      // Whole bodies received.
  std::atomic<int64_t> faults{0};      // Wrong status, length, or a body cut short.
  std::atomic<int64_t> reconnects{0};  // Kept connections the server closed before a next answer.
  std::atomic<int> started{0};         // Clients whose first connection is made.
  std::atomic<bool> go{false};         // Every waiting client asks.
  std::atomic<bool> measuring{false};
  std::atomic<bool> stop{false};
};

struct Settings {
  sockaddr_in address{};
  std::string request;
  int64_t size = 0;
  bool keepAlive = false;
};

void Fault(Totals* totals, const char* what) {
  if (totals->faults.fetch_add(1) < 5) std::fprintf(stderr, "slow_clients: %s\n", what);
}

// Opens client `c`'s connection and puts it in the set, waiting for it to connect.
bool Open(int epoll, Client* c, const Settings& s, Totals* totals) {
  c->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c->fd < 0) {
    Fault(totals, "socket failed (fd limit?)");
    return false;
  }
  int size = kReceiveBuffer;
  ::setsockopt(c->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  if (::connect(c->fd, reinterpret_cast<const sockaddr*>(&s.address), sizeof s.address) != 0 && errno != EINPROGRESS) {
    Fault(totals, "connect failed");
    ::close(c->fd);
    c->fd = -1;
    return false;
  }
  c->phase = Phase::kConnecting;
  c->keep = false;
  epoll_event event{};
  event.events = EPOLLOUT;
  event.data.ptr = c;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, c->fd, &event);
  return true;
}

void Ask(int epoll, Client* c, const Settings& s, Totals* totals) {
  c->head.clear();
  c->body = 0;
  c->phase = Phase::kHead;
  // The request is small enough for any send buffer: one send.
  if (::send(c->fd, s.request.data(), s.request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.request.size())) {
    Fault(totals, "request not sent");
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = c;
  ::epoll_ctl(epoll, EPOLL_CTL_MOD, c->fd, &event);
}

void Close(Client* c) {
  ::close(c->fd);  // Leaves the epoll set with its last descriptor.
  c->fd = -1;
}

// Checks a complete head; false on a fault. Sets whether the server keeps the connection.
bool CheckHead(Client* c, const Settings& s, Totals* totals) {
  std::string lower = c->head;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower.compare(0, 13, "http/1.1 200 ") != 0 && lower.compare(0, 13, "http/1.0 200 ") != 0) {
    Fault(totals, ("status not 200: " + c->head.substr(0, c->head.find('\r'))).c_str());
    return false;
  }
  size_t length = lower.find("\r\ncontent-length:");
  if (length == std::string::npos || std::strtoll(lower.c_str() + length + 17, nullptr, 10) != s.size) {
    Fault(totals, "Content-Length is not the file's size");
    return false;
  }
  c->keep =
      s.keepAlive && lower.compare(0, 8, "http/1.1") == 0 && lower.find("\r\nconnection: close") == std::string::npos;
  return true;
}

// One readiness of client `c`; false when its connection is to be opened anew.
bool Step(int epoll, Client* c, const Settings& s, Totals* totals, bool* first) {
  if (c->phase == Phase::kConnecting) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      Fault(totals, "connection refused or lost before the request");
      return false;
    }
    if (*first) {
      *first = false;
      totals->started.fetch_add(1);
      if (!totals->go) {
        // Out of the set's interest until every client is connected.
        c->phase = Phase::kWaiting;
        epoll_event event{};
        event.data.ptr = c;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, c->fd, &event);
        return true;
      }
    }
    Ask(epoll, c, s, totals);
    return true;
  }
  if (c->phase == Phase::kHead) {
    char buffer[kHeadLimit];
    ssize_t got = ::recv(c->fd, buffer, sizeof buffer, MSG_PEEK);
    if (got <= 0) {
      if (got < 0 && errno == EAGAIN) return true;
      // A kept connection the server closed before answering again: a new one.
      if (c->head.empty() && c->keep) {
        totals->reconnects.fetch_add(1);
      } else {
        Fault(totals, "connection ended inside the head");
      }
      return false;
    }
    std::string seen = c->head + std::string(buffer, got);
    size_t end = seen.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (seen.size() >= kHeadLimit) {
        Fault(totals, "head too long");
        return false;
      }
      ::recv(c->fd, buffer, got, 0);
      c->head = seen;
      return true;
    }
    size_t take = end + 4 - c->head.size();  // Only the head's bytes; the body is discarded below.
    ::recv(c->fd, buffer, take, 0);
    c->head = seen.substr(0, end + 4);
    if (!CheckHead(c, s, totals)) return false;
    c->phase = Phase::kBody;
    return true;
  }
  size_t want = static_cast<size_t>(std::min<int64_t>(s.size - c->body, kBodyRead));
  ssize_t got = ::recv(c->fd, nullptr, want, MSG_TRUNC);
  if (got < 0) {
    if (errno == EAGAIN) return true;
    if (!totals->stop) Fault(totals, "receive failed inside the body");
    return false;
  }
  if (got == 0) {
    Fault(totals, "connection ended before the whole body");
    return false;
  }
  c->body += got;
  if (totals->measuring) totals->bytes.fetch_add(got, std::memory_order_relaxed);
  if (c->body < s.size) return true;
  totals->bodies.fetch_add(1);
  if (!c->keep) return false;
  Ask(epoll, c, s, totals);
  return true;
}

void Run(std::vector<Client>* clients, const Settings& s, Totals* totals) {
  int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<char> first(clients->size(), 1);
  size_t opened = 0;
  int connecting = 0;  // Connections opened and not yet connected (or refused).
  bool asked = false;
  epoll_event events[kEvents];
  while (!totals->stop) {
    if (!asked && totals->go) {
      asked = true;
      for (Client& c : *clients) {
        if (c.phase == Phase::kWaiting) Ask(epoll, &c, s, totals);
      }
    }
    // The first connections a batch at a time; every one closed is opened anew at once.
    while (opened < clients->size() && connecting < kConnectingAtOnce) {
      if (Open(epoll, &(*clients)[opened], s, totals)) connecting++;
      opened++;
    }
    int count = ::epoll_wait(epoll, events, kEvents, kWaitMs);
    for (int i = 0; i < count; i++) {
      Client* c = static_cast<Client*>(events[i].data.ptr);
      size_t index = c - clients->data();
      if (c->phase == Phase::kConnecting) connecting--;
      bool firstTime = first[index];
      bool alive = Step(epoll, c, s, totals, &firstTime);
      first[index] = firstTime;
      if (!alive) {
        Close(c);
        if (!totals->stop && Open(epoll, c, s, totals)) connecting++;
      }
    }
  }
  for (Client& c : *clients) {
    if (c.fd >= 0) Close(&c);
  }
  ::close(epoll);
}

// utime + stime of the given processes, in clock ticks.
int64_t CpuTicks(const std::vector<std::string>& pids) {
  int64_t ticks = 0;
  for (const std::string& pid : pids) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(") ");
    if (end == std::string::npos) continue;
    // Fields after the name: state is the 3rd of the line; utime and stime the 14th and 15th.
    const char* p = line.c_str() + end + 2;
    for (int field = 3; field < 14; field++) p = std::strchr(p, ' ') + 1;
    char* next = nullptr;
    ticks += std::strtoll(p, &next, 10);
    ticks += std::strtoll(next, nullptr, 10);
  }
  return ticks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: slow_clients PORT PATH CLIENTS SIZE SECONDS THREADS close|keepalive [PID...]\n");
    return 2;
  }
  Settings s;
  s.address.sin_family = AF_INET;
  s.address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int count = std::atoi(argv[3]);
  s.size = std::atoll(argv[4]);
  double seconds = std::atof(argv[5]);
  int threads = std::max(1, std::min(std::atoi(argv[6]), count));
  s.keepAlive = std::strcmp(argv[7], "keepalive") == 0;
  s.request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
              (s.keepAlive ? "" : "Connection: close\r\n") + "\r\n";
  std::vector<std::string> pids(argv + 8, argv + argc);

  Totals totals;
  std::vector<std::vector<Client>> shares(threads);
  for (int i = 0; i < count; i++) shares[i % threads].emplace_back();
  std::vector<std::thread> loops;
  for (auto& share : shares) loops.emplace_back(Run, &share, std::cref(s), &totals);

  // The window opens once every client is connected (or after a while, if some never can).
  auto begun = std::chrono::steady_clock::now();
  while (totals.started < count && std::chrono::steady_clock::now() - begun < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (totals.started < count) Fault(&totals, "not every client got connected");
  totals.go = true;
  int64_t ticks = CpuTicks(pids);
  auto opened = std::chrono::steady_clock::now();
  totals.measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  totals.measuring = false;
  auto closed = std::chrono::steady_clock::now();
  ticks = CpuTicks(pids) - ticks;
  totals.stop = true;
  for (auto& loop : loops) loop.join();

  std::printf("bytes %lld seconds %.3f bodies %lld faults %lld reconnects %lld ticks %lld clients %d\n",
              static_cast<long long>(totals.bytes), std::chrono::duration<double>(closed - opened).count(),
              static_cast<long long>(totals.bodies), static_cast<long long>(totals.faults),
              static_cast<long long>(totals.reconnects), static_cast<long long>(ticks), totals.started.load());
  return 0;
}
