// Request handling and response streaming on the worker thread. A paused
// response keeps no unsent bytes: the record's offset says where to go on.
#include "server/engine/request_handler.h"

#include <algorithm>

#include "platform/sockets.h"
#include "server/engine/access_log.h"
#include "server/engine/answer_clock.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/network.h"
#include "server/engine/request_answer.h"
#include "server/engine/server_state.h"
#include "server/http/request_parser.h"
#include "server/http/response_head.h"

namespace brimfell {

namespace {

// What is read out of a socket before an answer without a body closes it: a
// close with unread bytes resets the connection, and a reset can make the
// peer drop the answer before reading it. Beyond this the peer is not
// sending a request but a flood, and loses the answer.
constexpr int kMaxDrainReceives = 4;

void CountReceived(ConnectionRecord* connection, int64_t n) {
  connection->bytesReceived += n;
  serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesReceived, 1);
}

void EndResponse(ConnectionRecord* connection) {
  // CloseConnection closes the file and frees a generated page.
  CloseConnection(connection);
}

// The body's bytes when they are all in memory (a page, or a kept copy of
// the file); else null, and the body is read from BodyFile.
const char* BodyInMemory(const ConnectionRecord* connection) {
  if (connection->cachedFile) return connection->cachedFile->bytes.get();
  return connection->isGeneratedPage && connection->page.InMemory() ? connection->page.Bytes() : nullptr;
}

platform::FileHandle BodyFile(const ConnectionRecord* connection) {
  return connection->isGeneratedPage ? connection->page.File() : connection->responseFile;
}

size_t NextPiece(const ConnectionRecord* connection) {
  return static_cast<size_t>(std::min<int64_t>(kSendPiece, connection->responseEnd - connection->responseOffset));
}

void CountSent(ConnectionRecord* connection, int64_t sent) {
  if (sent <= 0) return;
  connection->lastSendAt = SteadyMilliseconds();
  connection->bytesSent += sent;
  serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesSent, 0);
}

// The body's next piece; the bytes taken, or -1 (LastSocketError says why).
int64_t SendPiece(ConnectionRecord* connection, size_t piece) {
  if (const char* body = BodyInMemory(connection)) {
    int64_t sent = platform::Send(connection->socket, body + connection->responseOffset, piece);
    if (sent > 0) connection->responseOffset += sent;
    return sent;
  }
  return platform::SendFile(connection->socket, BodyFile(connection), &connection->responseOffset, piece);
}

// Ends an exchange that sends nothing after its head: whatever the peer has
// sent meanwhile is read (and counted) first, so that the close does not
// reset the connection under the answer.
void EndAfterHead(WorkerScratch* scratch, ConnectionRecord* connection) {
  int64_t drained = 0;
  for (int i = 0; i < kMaxDrainReceives; ++i) {
    int64_t n = platform::Recv(connection->socket, scratch->receiveBuffer, kReceiveBufferSize);
    if (n <= 0) break;
    drained += n;
  }
  if (drained > 0) CountReceived(connection, drained);
  EndResponse(connection);
}

// Streams pieces until the socket would block (the write event brings the
// connection back to ContinueResponse) or the body is out.
void SendResponse(ConnectionRecord* connection) {
  while (connection->responseOffset < connection->responseEnd) {
    int64_t sent = SendPiece(connection, NextPiece(connection));
    if (sent < 0) {
      if (platform::LastSocketError() == platform::SocketError::WouldBlock) return;
      break;
    }
    CountSent(connection, sent);
    if (sent == 0) break;  // A file that shrank under us ends here.
  }
  EndResponse(connection);
}

// The head leaves with the body's start: in one call where the body is in
// memory (a page or a kept file) or is a file small enough to be read behind
// the head (the same two calls as sendfile after the head, and a tenth less
// CPU); for a larger file, marked as having more to come, so that the kernel
// sends it in one segment with the file's first bytes. The head buffer is the
// next answer's, so a head that does not go whole (a new socket's buffer
// always takes one) ends the response.
bool SendHeadWithBody(WorkerScratch* scratch, ConnectionRecord* connection, size_t headLength) {
  char* headBuffer = scratch->headBuffer;
  auto whole = static_cast<int64_t>(headLength);
  if (const char* body = BodyInMemory(connection)) {
    size_t piece = NextPiece(connection);
    int64_t sent =
        platform::SendPair(connection->socket, headBuffer, headLength, body + connection->responseOffset, piece);
    if (sent < whole) return false;
    connection->responseOffset += sent - whole;
    CountSent(connection, sent - whole);
    return true;
  }
  if (connection->responseOffset == connection->responseEnd)
    return platform::Send(connection->socket, headBuffer, headLength) == whole;
  auto bodyLength = static_cast<size_t>(connection->responseEnd - connection->responseOffset);
  if (bodyLength <= sizeof scratch->headBuffer - headLength &&
      platform::ReadFileAt(BodyFile(connection), headBuffer + headLength, bodyLength, connection->responseOffset) ==
          static_cast<int64_t>(bodyLength)) {
    int64_t sent = platform::Send(connection->socket, headBuffer, headLength + bodyLength);
    if (sent < whole) return false;
    connection->responseOffset += sent - whole;
    CountSent(connection, sent - whole);
    return true;
  }
  return platform::SendMore(connection->socket, headBuffer, headLength) == whole;
}

void StartResponse(WorkerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan,
                   const RequestLine& line) {
  Answer answer = PrepareAnswer(&scratch->answer, connection, scan, line);
  char* headBuffer = scratch->headBuffer;
  if (accessLog) NoteAnswerForLog(connection, &scan, answer.head);
  connection->head.Clear();
  size_t headLength = FormatResponseHead(answer.head, headBuffer, sizeof scratch->headBuffer);
  if (!answer.sendsBody) {
    platform::Send(connection->socket, headBuffer, headLength);
    EndAfterHead(scratch, connection);
    return;
  }
  connection->state = ConnectionState::Responding;
  connection->lastSendAt = SteadyMilliseconds();
  if (!SendHeadWithBody(scratch, connection, headLength)) {
    EndResponse(connection);
    return;
  }
  SendResponse(connection);
}

void AnswerHeadTooLarge(WorkerScratch* scratch, ConnectionRecord* connection) {
  ResponseHead head;
  head.kind = ResponseKind::HeadTooLarge;
  head.date = AnswerClockSeconds();
  if (accessLog) NoteAnswerForLog(connection, nullptr, head);
  connection->head.Clear();
  size_t headLength = FormatResponseHead(head, scratch->headBuffer, sizeof scratch->headBuffer);
  platform::Send(connection->socket, scratch->headBuffer, headLength);
  EndAfterHead(scratch, connection);
}

void ContinueResponse(ConnectionRecord* connection) { SendResponse(connection); }

// Before the answer: what the peer sent is the request. Its end of sending
// before a complete head, or a reset, ends the connection: a peer that reset
// before its request must not keep its socket, record and row until shutdown.
void ReceiveRequest(WorkerScratch* scratch, ConnectionRecord* connection) {
  int64_t n = platform::Recv(connection->socket, scratch->receiveBuffer, kReceiveBufferSize);
  if (n < 0) {
    if (platform::LastSocketError() != platform::SocketError::WouldBlock) CloseConnection(connection);
    return;
  }
  if (n == 0) {
    CloseConnection(connection);
    return;
  }
  CountReceived(connection, n);
  ReadRequestHead(scratch, connection, scratch->receiveBuffer, static_cast<size_t>(n));
}

// While the answer goes out, bytes the peer sends are counted and dropped;
// its end of sending (a half-close after the request, as HTTP/1.0-style
// tools do) only stops the reading: the body goes on. A reset ends it.
void ReceiveWhileResponding(WorkerScratch* scratch, ConnectionRecord* connection) {
  if (connection->peerDoneSending) return;
  int64_t n = platform::Recv(connection->socket, scratch->receiveBuffer, kReceiveBufferSize);
  if (n > 0) {
    CountReceived(connection, n);
  } else if (n == 0) {
    connection->peerDoneSending = true;
  } else if (platform::LastSocketError() != platform::SocketError::WouldBlock) {
    EndResponse(connection);
  }
}

}  // namespace

void HandleSocketEvent(WorkerScratch* scratch, ConnectionRecord* connection, uint32_t eventCode) {
  if (connection->state != ConnectionState::Responding) {
    // Nothing is written before the request: a write event says nothing.
    if (eventCode != platform::kWritable) ReceiveRequest(scratch, connection);
    return;
  }
  if (eventCode == platform::kReadable) {
    ReceiveWhileResponding(scratch, connection);
    return;
  }
  // The socket takes data again, or the peer closed its side: the body goes
  // on from where it paused. A peer that is gone makes the send fail, and
  // only that ends the response early.
  ContinueResponse(connection);
}

void ReadRequestHead(WorkerScratch* scratch, ConnectionRecord* connection, const char* bytes, size_t count) {
  HeadScan scan = connection->head.Append(bytes, count);
  switch (scan.state) {
    case HeadState::Incomplete: connection->state = ConnectionState::ReadingHead; return;
    case HeadState::TooLarge: AnswerHeadTooLarge(scratch, connection); return;
    case HeadState::Complete: ParseRequestLine(scratch, connection, scan); return;
  }
}

void ParseRequestLine(WorkerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan) {
  const char* lineStart = connection->head.Bytes() + scan.lineStart;
  StartResponse(scratch, connection, scan, SplitRequestLine(lineStart, scan.length - scan.lineStart));
}

}  // namespace brimfell
