// TCP sockets over the POSIX calls; each call that the readiness rules name
// tells the notifier what to enable again.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/notifier.h"

namespace platform {

namespace {

thread_local SocketError lastError = SocketError::None;

void RecordError() {
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      lastError = SocketError::WouldBlock;
      break;
    case EACCES:
    case EPERM: lastError = SocketError::AccessDenied; break;
    case EADDRINUSE: lastError = SocketError::AddressInUse; break;
    case EADDRNOTAVAIL: lastError = SocketError::AddressUnavailable; break;
    case EAFNOSUPPORT: lastError = SocketError::FamilyUnsupported; break;
    default: lastError = SocketError::Other; break;
  }
}

// The kernel's default ceiling (fs.nr_open); a hard limit of "unlimited"
// must not turn into a soft one that no table could be sized for.
constexpr rlim_t kMaxDescriptors = rlim_t{1} << 20;

void RaiseDescriptorLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kMaxDescriptors : std::min(limit.rlim_max, kMaxDescriptors);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = wanted;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Failures that belong to one connection, which the accept has taken off the
// queue: the next accept may succeed at once. Any other failure (no
// descriptor, no memory) would repeat until something is released.
bool FailsOneConnection(int error) {
  switch (error) {
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

}  // namespace

bool StartSockets() {
  // sendfile has no MSG_NOSIGNAL: a peer that leaves mid-response must give
  // the sender an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
  return notifier::Start();
}
void CleanupSockets() { notifier::Stop(); }
bool SocketsStarted() { return notifier::Running(); }

Socket CreateTcpSocket(bool ipv6) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    RecordError();
    return kInvalidSocket;
  }
  // A restarted server must not wait for old connections in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  return fd;
}

bool BindIpv4(Socket socket, uint32_t addressNetworkOrder, uint16_t portHostOrder) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(portHostOrder);
  address.sin_addr.s_addr = addressNetworkOrder;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    RecordError();
    return false;
  }
  return true;
}

bool BindAddress(Socket socket, const IpAddress& address, uint16_t portHostOrder, bool ipv6Only) {
  if (!address.isIpv6) return BindIpv4(socket, address.ipv4, portHostOrder);
  int only = ipv6Only ? 1 : 0;
  if (::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0) {
    RecordError();
    return false;
  }
  sockaddr_in6 bound = {};
  bound.sin6_family = AF_INET6;
  bound.sin6_port = htons(portHostOrder);
  std::memcpy(bound.sin6_addr.s6_addr, address.ipv6, sizeof address.ipv6);
  bound.sin6_scope_id = address.zone;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    RecordError();
    return false;
  }
  return true;
}

bool Listen(Socket socket, int backlog) {
  if (::listen(socket, backlog) != 0) {
    RecordError();
    return false;
  }
  return true;
}

bool SetNonBlocking(Socket socket) {
  int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

uint16_t LocalPort(Socket socket) {
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  IpAddress ignored;
  uint16_t port = 0;
  return IpAddressFromSocketAddress(reinterpret_cast<sockaddr*>(&address), &ignored, &port) ? port : 0;
}

Socket Accept(Socket listener, IpAddress* peerAddress, uint16_t* peerPortHostOrder) {
  // Either family: a dual-stack listener gives IPv6 and IPv4-mapped peers.
  sockaddr_in6 address = {};
  socklen_t length = sizeof address;
  int fd;
  do {
    fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    RecordError();
    if (lastError != SocketError::WouldBlock && !FailsOneConnection(errno)) {
      notifier::PauseListener(listener, kAcceptPauseMs);
    }
    return kInvalidSocket;
  }
  lastError = SocketError::None;
  if (peerAddress) {
    uint16_t port = 0;
    if (!IpAddressFromSocketAddress(reinterpret_cast<sockaddr*>(&address), peerAddress, &port)) *peerAddress = {};
    if (peerPortHostOrder) *peerPortHostOrder = port;
  }
  return fd;
}

// A listening socket's TCP information gives the length of its accept queue
// where a connection's gives its unacknowledged segments.
int WaitingConnections(Socket listener) {
  tcp_info info = {};
  socklen_t length = sizeof info;
  if (::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  return static_cast<int>(info.tcpi_unacked);
}

// What "%d.%d.%d.%d" writes, cut to capacity, without a formatted print:
// it runs once per connection.
void FormatIpv4(uint32_t addressNetworkOrder, char* out, size_t capacity) {
  if (capacity == 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
  char text[16];  // "255.255.255.255" and its terminator.
  char* end = text;
  for (int i = 0; i < 4; ++i) {
    unsigned value = bytes[i];
    if (value >= 100) *end++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *end++ = static_cast<char>('0' + value / 10 % 10);
    *end++ = static_cast<char>('0' + value % 10);
    if (i < 3) *end++ = '.';
  }
  size_t length = std::min(static_cast<size_t>(end - text), capacity - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

int64_t Recv(Socket socket, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::recv(socket, buffer, count, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) RecordError();
  // Edges report new data only: a full buffer may have left some behind.
  if (n > 0 && static_cast<size_t>(n) == count) notifier::NoteFullReceive(socket);
  return n;
}

namespace {

// A send that would block arms exactly one write event, for when the socket
// takes data again.
void NoteSendFailure(Socket socket) {
  RecordError();
  if (lastError == SocketError::WouldBlock) notifier::NoteBlockedSend(socket);
}

int64_t SendWithFlags(Socket socket, const void* buffer, size_t count, int flags) {
  ssize_t n;
  do {
    n = ::send(socket, buffer, count, flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) NoteSendFailure(socket);
  return n;
}

}  // namespace

int64_t Send(Socket socket, const void* buffer, size_t count) { return SendWithFlags(socket, buffer, count, 0); }
int64_t SendMore(Socket socket, const void* buffer, size_t count) {
  return SendWithFlags(socket, buffer, count, MSG_MORE);
}

int64_t SendPair(Socket socket, const void* first, size_t firstCount, const void* second, size_t secondCount) {
  struct iovec pieces[2] = {{const_cast<void*>(first), firstCount}, {const_cast<void*>(second), secondCount}};
  struct msghdr message = {};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  ssize_t n;
  do {
    n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) NoteSendFailure(socket);
  return n;
}

int64_t SendFile(Socket socket, int file, int64_t* offset, size_t count) {
  if (count == 0) return Send(socket, "", 0);
  off_t position = *offset;
  ssize_t n;
  do {
    n = ::sendfile(socket, file, &position, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    NoteSendFailure(socket);
    return -1;
  }
  *offset = position;
  return n;
}

SocketError LastSocketError() { return lastError; }

bool CloseSocket(Socket socket) {
  if (socket < 0) return false;
  notifier::Forget(socket);
  return ::close(socket) == 0;
}

}  // namespace platform
