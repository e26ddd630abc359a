// The socket layer's start and end, and the listening socket.
#include <cstring>

#include "platform/notifier.h"
#include "platform/sockets.h"
#include "platform/system_info.h"
#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"
#include "server/engine/socket_table.h"

namespace brimfell {

namespace {

constexpr uint32_t kLoopbackNet = 127;  // First byte of every loopback address.

bool IsLoopback(uint32_t addressNetworkOrder) {
  return (reinterpret_cast<const unsigned char*>(&addressNetworkOrder)[0]) == kLoopbackNet;
}

void CloseListenerSocket(ListenerRecord* listener) {
  platform::CloseSocket(listener->socket);
  listener->socket = platform::kInvalidSocket;
}

}  // namespace

bool InitSockets() {
  if (!platform::StartSockets()) return false;
  if (!CreateSocketTable()) {
    platform::CleanupSockets();
    return false;
  }
  return true;
}

void CloseAllSockets(ListenerRecord* first) {
  for (ListenerRecord* listener = first; listener; listener = listener->next) {
    if (listener->socket != platform::kInvalidSocket) CloseListenerSocket(listener);
  }
  platform::CleanupSockets();
  ReleaseSocketTable();
}

ListenerRecord* CreateListenerRecord(ListenerRecord* head, const platform::IpAddress& address, int port) {
  auto* record = new ListenerRecord;
  record->port = port;
  record->address = address;
  record->next = head;
  return record;
}

ListenerRecord* CreateListenerRecord(ListenerRecord* head, uint32_t ipv4NetworkOrder, int port) {
  return CreateListenerRecord(head, platform::Ipv4Address(ipv4NetworkOrder), port);
}

void CreateDefaultListener() {
  listeners = CreateListenerRecord(listeners, platform::AnyIpv6Address(), listenPort);
  listeners->everyAddress = true;
}

namespace {

// A socket bound to address and listening, or kInvalidSocket (the cause in
// *error). A named IPv6 address takes IPv6 alone: IPv4 has addresses of
// its own to name.
platform::Socket BoundSocket(const platform::IpAddress& address, int port, bool ipv6Only,
                             platform::SocketError* error) {
  platform::Socket socket = platform::CreateTcpSocket(address.isIpv6);
  if (socket != platform::kInvalidSocket &&
      platform::BindAddress(socket, address, static_cast<uint16_t>(port), ipv6Only) &&
      platform::Listen(socket, kListenBacklog)) {
    return socket;
  }
  *error = platform::LastSocketError();
  if (socket != platform::kInvalidSocket) platform::CloseSocket(socket);
  return platform::kInvalidSocket;
}

}  // namespace

bool OpenListener(ListenerRecord* listener) {
  listener->openError = platform::SocketError::Other;
  if (listener->everyAddress) {
    listener->socket = BoundSocket(platform::AnyIpv6Address(), listener->port, false, &listener->openError);
    // A kernel without IPv6 (or with it turned off at boot) serves IPv4 alone.
    if (listener->socket == platform::kInvalidSocket &&
        (listener->openError == platform::SocketError::FamilyUnsupported ||
         listener->openError == platform::SocketError::AddressUnavailable)) {
      listener->socket = BoundSocket(platform::Ipv4Address(0), listener->port, true, &listener->openError);
    }
  } else {
    listener->socket = BoundSocket(listener->address, listener->port, true, &listener->openError);
  }
  if (listener->socket == platform::kInvalidSocket) return false;
  if (!platform::SetNonBlocking(listener->socket) || !FitsSocketTable(listener->socket)) {
    CloseListenerSocket(listener);
    return false;
  }
  listener->openError = platform::SocketError::None;
  // The slot must hold the record before the first report of a waiting
  // connection; every worker is told of them.
  SetSocketSlot(listener->socket, listener);
  for (auto& worker : workers) platform::WatchListener(worker->watch, listener->socket);
  return true;
}

bool OpenListeners(ListenerRecord* first, ListenerRecord** failed) {
  *failed = nullptr;
  for (ListenerRecord* listener = first; listener; listener = listener->next) {
    if (listener->socket != platform::kInvalidSocket || OpenListener(listener)) continue;
    if (!*failed) *failed = listener;
  }
  return *failed == nullptr;
}

uint32_t LocalHostAddress() {
  if (!platform::SocketsStarted()) return 0;
  char name[256];
  if (!platform::GetComputerName(name, sizeof name)) return 0;
  uint32_t address = platform::LookUpHostAddress(name);
  // Many systems map their own name to a loopback address, which would tell
  // LAN users nothing; show the address they can reach instead.
  if (address == 0 || IsLoopback(address)) {
    uint32_t lan = platform::FirstLanAddress();
    if (lan != 0) address = lan;
  }
  return address;
}

}  // namespace brimfell
