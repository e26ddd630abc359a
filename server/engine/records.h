// The records of the server's sockets: one per listening socket, one per
// accepted connection, both found again through the socket table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/sockets.h"
#include "server/engine/small_file_cache.h"
#include "server/http/request_head.h"
#include "server/pages/page_bytes.h"

namespace brimfell {

struct ConnectionRecord;
struct WorkerRecord;

// What a socket-table slot points at; tells the two kinds of record apart.
struct SocketRecord {
  bool isListener;
};

struct ListenerRecord : SocketRecord {
  int port = 0;  // Host order; always listenPort.
  // Every local address of both families (one dual-stack socket, or IPv4
  // alone where the kernel has no IPv6), or address alone.
  bool everyAddress = false;
  platform::IpAddress address;
  platform::Socket socket = platform::kInvalidSocket;
  // Why the last OpenListener failed; written and read by start-up only.
  platform::SocketError openError = platform::SocketError::None;
  ListenerRecord* next = nullptr;

  ListenerRecord() : SocketRecord{true} {}
};

// Where a connection is among its requests, which it answers one at a time
// and in order (request_handler.h says what each event means in each):
//   AwaitingRequest -> ReadingHead -> Responding -> Idle -> ReadingHead ...
// A complete head kept from earlier receives (a pipelined request) goes from
// the end of one answer straight to the next; an answer after which the
// connection closes (HTTP/1.0, "Connection: close", an untrustworthy head,
// the last of kMaxRequestsPerConnection) ends it instead.
enum class ConnectionState {
  AwaitingRequest,  // Accepted; no byte of a request yet. The head limit runs from the accept.
  ReadingHead,      // Part of a head has come; the head limit runs from the accept or the last answer's end.
  Responding,       // An answer is being sent; the send limit runs from its last send.
  Idle,             // An answer has ended, no byte of the next head yet; the idle limit runs from that end.
};

struct ConnectionRecord : SocketRecord {
  platform::Socket socket = platform::kInvalidSocket;
  int64_t bytesReceived = 0;         // Request bytes of every request on it, 64-bit so large uploads count right.
  int64_t bytesSent = 0;             // Body bytes of every answer on it; the heads are not counted.
  ConnectionRecord* next = nullptr;  // Older, in its worker's list.
  ConnectionRecord* prev = nullptr;  // Newer.
  ListenerRecord* listener = nullptr;
  // The worker that accepted it, and alone receives, sends and closes it.
  WorkerRecord* worker = nullptr;
  ConnectionState state = ConnectionState::AwaitingRequest;
  // Which connection of this socket value the record is now: set at the
  // accept, before the record is in the table, from its worker's count. An
  // event queued for an earlier connection of the value carries another.
  uint32_t generation = 0;
  bool peerDoneSending = false;  // Worker only: the peer shut its sending side down.
  // Worker only: a read event came that no receive has followed yet (the
  // head buffer was full, or the answer was going out): the socket, edge-
  // triggered, may hold bytes no new event will announce. A receive that
  // took less than its buffer clears it.
  bool unreadInput = false;
  bool closesAfterAnswer = false;  // Worker only: the answer being sent is the connection's last.
  int answersStarted = 0;          // Worker only: requests answered or being answered on the connection.
  int64_t answerEndedAt = 0;       // Worker only: steady-clock milliseconds of the last answer's end; 0 before.
  int64_t answerBodyStart = 0;     // Worker only: bytesSent when the answer began (the log's count is the rest).
  // Worker only: the end of a response head the socket did not take whole,
  // sent before the body (the worker's head buffer is the next answer's).
  std::string unsentHead;
  platform::FileHandle responseFile = platform::kInvalidFile;  // A served file, open while Responding, owned.
  bool isGeneratedPage = false;                                // The body is page's, not responseFile's.
  PageBytes page;                                              // A generated page, freed when the response ends.
  std::shared_ptr<const CachedFile> cachedFile;                // Or a kept copy of the file, the body's bytes.
  int64_t responseOffset = 0;                                  // Next byte of the body to send.
  int64_t responseEnd = 0;                                     // Offset just past the last byte to send.
  // Steady-clock milliseconds, for the time-outs: from the accept.
  int64_t acceptedAt = 0;
  int64_t lastSendAt = 0;  // Worker only: the response's start or last send.
  // The peer, from the accept (an IPv4-mapped one as IPv4; port in host
  // order), for the monitor's row, which the worker adds at the
  // connection's first turn.
  platform::IpAddress peerAddress;
  uint16_t peerPort = 0;
  bool rowShown = false;  // Worker only: the row is in the monitor, or in its worker's batch for it.
  // Worker only: the row's change in its worker's batch of that turn.
  uint32_t monitorTurn = 0;
  size_t monitorChange = 0;
  // Worker only, while the access log is on: the answer's line, less the
  // body bytes sent, which go in at logCountAt once the answer ends.
  std::string logLine;
  size_t logCountAt = 0;
  RequestHeadBuffer head;                  // The request head as it arrives, and what came after it.
  char fileName[platform::kMaxPath] = {};  // The request's name under the served folder.

  ConnectionRecord() : SocketRecord{false} {}
};

}  // namespace brimfell
