// Non-blocking TCP sockets whose readiness is reported as (socket, event
// code) by the notification service (platform/notifier.h) to the worker
// whose watch set holds them. Results are bools, counts are -1 on failure,
// LastSocketError tells would-block from the rest and why a bind failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ip_address.h"

namespace platform {

using Socket = int;
constexpr Socket kInvalidSocket = -1;

// Event codes of a socket's notifications, one bit each.
enum SocketEventCode : uint32_t {
  kReadable = 1,           // Data arrived; raised again after a receive while data remains.
  kWritable = 2,           // The socket takes data again after a send that would block.
  kConnectionWaiting = 8,  // A connection is pending; raised again after an accept.
  kPeerClosed = 32,        // The peer closed or reset its side.
};

enum class SocketError {
  None,
  WouldBlock,
  AccessDenied,        // A bind to a port this process has no right to (below 1024 without the capability).
  AddressInUse,        // A bind to a port another socket holds.
  AddressUnavailable,  // A bind to an address this machine does not have (yet).
  FamilyUnsupported,   // IPv6 on a kernel without it.
  Other,
};

// Starts the notification service. Raises the soft limit on descriptors to
// the hard one: each connection is one.
bool StartSockets();
void CleanupSockets();
bool SocketsStarted();

Socket CreateTcpSocket(bool ipv6 = false);
bool BindIpv4(Socket socket, uint32_t addressNetworkOrder, uint16_t portHostOrder);
// An IPv6 socket bound with ipv6Only false also takes IPv4 connections (as
// IPv4-mapped peers): one listener for both families.
bool BindAddress(Socket socket, const IpAddress& address, uint16_t portHostOrder, bool ipv6Only);
bool Listen(Socket socket, int backlog);
bool SetNonBlocking(Socket socket);
uint16_t LocalPort(Socket socket);  // Host order; 0 on failure.

// Accepts one pending connection (non-blocking, like the listener), giving
// the peer's address when asked. kInvalidSocket on failure. The accept event
// is raised again while connections are pending; after a failure that would
// repeat at once (no descriptor or memory left), only after kAcceptPauseMs.
constexpr int kAcceptPauseMs = 100;  // Long enough to cost nothing, short enough to go unnoticed.
Socket Accept(Socket listener, IpAddress* peerAddress = nullptr, uint16_t* peerPortHostOrder = nullptr);
// How many connections wait in the listener's queue, asked without waiting;
// -1 when the question fails. An accept that finds none costs the kernel a
// socket made and freed again; this question costs a fraction of that, and
// one question serves a whole batch of accepts.
int WaitingConnections(Socket listener);
// "a.b.c.d" (at most 15 characters).
void FormatIpv4(uint32_t addressNetworkOrder, char* out, size_t capacity);

// Up to count bytes: > 0 received, 0 when the peer has closed, -1 on failure
// (LastSocketError). Data still waiting after a receive raises read again.
int64_t Recv(Socket socket, void* buffer, size_t count);
// Bytes taken, or -1. A would-block failure arms exactly one write event for
// when the socket takes data again. Never raises SIGPIPE.
int64_t Send(Socket socket, const void* buffer, size_t count);
// The same, telling the kernel more data follows at once, so that a short
// header leaves in one segment with the start of its body.
int64_t SendMore(Socket socket, const void* buffer, size_t count);
// Sends first and then second in one call (a head and its body leave
// together); the same results and re-enabling rules as Send.
int64_t SendPair(Socket socket, const void* first, size_t firstCount, const void* second, size_t secondCount);
// Sends up to count bytes of file from *offset, advancing it by what was
// taken; the same results and re-enabling rules as Send.
int64_t SendFile(Socket socket, int file, int64_t* offset, size_t count);
// Of the calling thread's last failed call; None after a successful Accept.
SocketError LastSocketError();

bool CloseSocket(Socket socket);

}  // namespace platform
