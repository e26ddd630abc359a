// The socket layer's start and end, and the listening socket.
#include <cstring>

#include "platform/sockets.h"
#include "platform/system_info.h"
#include "server/network.h"
#include "server/server_state.h"
#include "server/socket_table.h"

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

int InitSockets() {
  if (!platform::StartSockets()) return 0;
  if (!CreateSocketTable()) {
    platform::CleanupSockets();
    return 0;
  }
  return 1;
}

void CloseAllSockets(ListenerRecord* first) {
  for (ListenerRecord* listener = first; listener; listener = listener->next) {
    {
      std::lock_guard<std::mutex> guard(listener->connectionsLock);
      for (ConnectionRecord* c = listener->connections; c; c = c->next) {
        // A response cut short here would otherwise leave its page file behind.
        EndResponseFile(c);
        if (c->socket != platform::kInvalidSocket) platform::CloseSocket(c->socket);
        c->socket = platform::kInvalidSocket;
      }
    }
    if (listener->socket != platform::kInvalidSocket) CloseListenerSocket(listener);
  }
  platform::CleanupSockets();
  ReleaseSocketTable();
}

ListenerRecord* CreateListenerRecord(ListenerRecord* head, uint32_t address, int port) {
  auto* record = new ListenerRecord;
  record->port = port;
  record->address = address;
  record->next = head;
  return record;
}

void CreateDefaultListener() { listeners = CreateListenerRecord(listeners, 0, listenPort); }

int OpenListener(ListenerRecord* listener) {
  listener->openError = platform::SocketError::Other;
  listener->socket = platform::CreateTcpSocket();
  if (listener->socket == platform::kInvalidSocket) return 0;
  if (!platform::BindIpv4(listener->socket, listener->address, static_cast<uint16_t>(listener->port)) ||
      !platform::Listen(listener->socket, kListenBacklog)) {
    listener->openError = platform::LastSocketError();
    CloseListenerSocket(listener);
    return 0;
  }
  if (!platform::SetNonBlocking(listener->socket) || !FitsSocketTable(listener->socket)) {
    CloseListenerSocket(listener);
    return 0;
  }
  listener->openError = platform::SocketError::None;
  // The slot must hold the record before the first accept message arrives.
  SetSocketSlot(listener->socket, listener);
  platform::AsyncSelect(listener->socket, serverHost->SocketTarget(), platform::kSocketEventMessage,
                        platform::kFdAccept);
  return 1;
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
