// The records of the server's sockets: one per listening socket, one per
// accepted connection, both found again through the socket table.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/files.h"
#include "platform/sockets.h"

namespace brimfell {

struct ConnectionRecord;

// What a socket-table slot points at; tells the two kinds of record apart.
struct SocketRecord {
  bool isListener;
};

struct ListenerRecord : SocketRecord {
  int port = 0;                             // Host order; always listenPort.
  uint32_t address = 0;                     // Network order; 0 is every local address.
  platform::Socket socket = platform::kInvalidSocket;
  ConnectionRecord* connections = nullptr;  // Newest first.
  ListenerRecord* next = nullptr;
  // Insertion (user-interface thread) and removal (worker) of connections
  // must not interleave.
  std::mutex connectionsLock;

  ListenerRecord() : SocketRecord{true} {}
};

struct ConnectionRecord : SocketRecord {
  platform::Socket socket = platform::kInvalidSocket;
  int64_t bytesReceived = 0;                // Request bytes, 64-bit so large uploads count right.
  int64_t bytesSent = 0;                    // Body bytes only; the header is not counted.
  ConnectionRecord* next = nullptr;         // Older.
  ConnectionRecord* prev = nullptr;         // Newer.
  ListenerRecord* listener = nullptr;
  platform::FileHandle responseFile = platform::kInvalidFile;  // Valid while a response is in progress.
  int isGeneratedPage = 0;                  // 1: responseFile is a page to delete at the end.
  int64_t responseOffset = 0;               // Next byte of responseFile to send.
  int64_t responseLength = 0;               // Bytes announced in the header.
  char fileName[platform::kMaxPath] = {};   // Mapped name, or the generated page's path.

  ConnectionRecord() : SocketRecord{false} {}
};

}  // namespace brimfell
