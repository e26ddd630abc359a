// Request handling and response streaming on the worker thread. A paused
// response keeps no unsent body bytes: the record's offset says where to go
// on (only a head the socket did not take whole is kept, in the record).
#include "server/engine/request_handler.h"

#include <algorithm>

#include "platform/notifier.h"
#include "platform/sockets.h"
#include "server/engine/access_log.h"
#include "server/engine/answer_clock.h"
#include "server/engine/connection_timeouts.h"
#include "server/engine/monitor_changes.h"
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

// Where an answer stands after its sends.
enum class Progress {
  Paused,  // The socket's buffer is full: its write event goes on.
  Ended,   // Every byte is out.
  Failed,  // The peer is gone (or the file shrank): the connection ends.
};

void CountReceived(ConnectionRecord* connection, int64_t n) {
  connection->bytesReceived += n;
  NoteCounts(connection);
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
  NoteCounts(connection);
}

// A send that took less than it was given found the socket's buffer full:
// the next call would only fail with would-block, so the write event, armed
// here as that failure would arm it, brings the connection back instead.
Progress WaitForRoom(const ConnectionRecord* connection) {
  platform::notifier::NoteBlockedSend(connection->socket);
  return Progress::Paused;
}

// What a failed send means: a full buffer (would-block) pauses, anything
// else ends the connection.
Progress AfterFailedSend() {
  return platform::LastSocketError() == platform::SocketError::WouldBlock ? Progress::Paused : Progress::Failed;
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

// Streams pieces until the socket's buffer is full or the body is out. A
// file that shrank under us ends the connection: at once when a send finds
// its end, else (a short send taken for a full buffer) at the send limit.
Progress SendBody(ConnectionRecord* connection) {
  while (connection->responseOffset < connection->responseEnd) {
    size_t piece = NextPiece(connection);
    int64_t sent = SendPiece(connection, piece);
    if (sent < 0) return AfterFailedSend();
    CountSent(connection, sent);
    if (sent == 0) return Progress::Failed;
    if (static_cast<size_t>(sent) < piece) return WaitForRoom(connection);
  }
  return Progress::Ended;
}

// Keeps the part of the head the socket did not take (sent bytes of it went;
// -1 for none) for the write event; Failed when the send failed otherwise.
Progress KeepUnsentHead(ConnectionRecord* connection, const char* head, size_t length, int64_t sent) {
  if (sent < 0) {
    if (AfterFailedSend() == Progress::Failed) return Progress::Failed;
    sent = 0;
  } else {
    WaitForRoom(connection);
  }
  connection->unsentHead.assign(head + sent, length - static_cast<size_t>(sent));
  return Progress::Paused;
}

Progress SendHeadOnly(ConnectionRecord* connection, const char* head, size_t headLength) {
  int64_t sent = platform::Send(connection->socket, head, headLength);
  return sent < static_cast<int64_t>(headLength) ? KeepUnsentHead(connection, head, headLength, sent) : Progress::Ended;
}

// The head leaves with the body's start: in one call where the body is in
// memory (a page or a kept file) or is a file small enough to be read behind
// the head (the same two calls as sendfile after the head, and a tenth less
// CPU); for a larger file, marked as having more to come, so that the kernel
// sends it in one segment with the file's first bytes. The head buffer is the
// next answer's, so a head that does not go whole is kept in the record.
Progress SendHeadWithBody(WorkerScratch* scratch, ConnectionRecord* connection, size_t headLength) {
  char* headBuffer = scratch->headBuffer;
  auto whole = static_cast<int64_t>(headLength);
  if (const char* body = BodyInMemory(connection)) {
    size_t piece = NextPiece(connection);
    int64_t sent =
        platform::SendPair(connection->socket, headBuffer, headLength, body + connection->responseOffset, piece);
    if (sent < whole) return KeepUnsentHead(connection, headBuffer, headLength, sent);
    connection->responseOffset += sent - whole;
    CountSent(connection, sent - whole);
    if (sent - whole < static_cast<int64_t>(piece)) return WaitForRoom(connection);
    return SendBody(connection);
  }
  if (connection->responseOffset == connection->responseEnd) return SendHeadOnly(connection, headBuffer, headLength);
  auto bodyLength = static_cast<size_t>(connection->responseEnd - connection->responseOffset);
  if (bodyLength <= sizeof scratch->headBuffer - headLength &&
      platform::ReadFileAt(BodyFile(connection), headBuffer + headLength, bodyLength, connection->responseOffset) ==
          static_cast<int64_t>(bodyLength)) {
    int64_t sent = platform::Send(connection->socket, headBuffer, headLength + bodyLength);
    if (sent < whole) return KeepUnsentHead(connection, headBuffer, headLength, sent);
    connection->responseOffset += sent - whole;
    CountSent(connection, sent - whole);
    return connection->responseOffset < connection->responseEnd ? WaitForRoom(connection) : Progress::Ended;
  }
  int64_t sent = platform::SendMore(connection->socket, headBuffer, headLength);
  if (sent < whole) return KeepUnsentHead(connection, headBuffer, headLength, sent);
  return SendBody(connection);
}

// On a write event: the rest of a kept head, then the body from where it paused.
Progress ContinueResponse(ConnectionRecord* connection) {
  if (!connection->unsentHead.empty()) {
    const std::string& rest = connection->unsentHead;
    int64_t sent = connection->responseOffset < connection->responseEnd
                       ? platform::SendMore(connection->socket, rest.data(), rest.size())
                       : platform::Send(connection->socket, rest.data(), rest.size());
    if (sent < 0) return AfterFailedSend();
    connection->unsentHead.erase(0, static_cast<size_t>(sent));
    if (!connection->unsentHead.empty()) return WaitForRoom(connection);
  }
  return SendBody(connection);
}

// Closes after an answer that sent no body: whatever the peer has sent
// meanwhile is read (and counted) first, so that the close does not reset
// the connection under the answer.
void DrainAndClose(WorkerScratch* scratch, ConnectionRecord* connection) {
  int64_t drained = 0;
  for (int i = 0; i < kMaxDrainReceives && !connection->peerDoneSending; ++i) {
    int64_t n = platform::Recv(connection->socket, scratch->receiveBuffer, kReceiveBufferSize);
    if (n <= 0) break;
    drained += n;
  }
  if (drained > 0) CountReceived(connection, drained);
  CloseConnection(connection);
}

// The answer's end: its log line, then the close, or the connection made
// ready for its next request. True when it stays.
bool EndAnswer(WorkerScratch* scratch, ConnectionRecord* connection) {
  if (accessLog) LogEndedAnswer(connection);
  if (connection->closesAfterAnswer) {
    if (connection->bytesSent == connection->answerBodyStart) DrainAndClose(scratch, connection);
    else CloseConnection(connection);
    return false;
  }
  // The file, page or copy goes now, not with the connection.
  EndResponseFile(connection);
  connection->state = ConnectionState::Idle;
  connection->answerEndedAt = SteadyMilliseconds();
  return true;
}

// True when the answer has ended and the connection stays.
bool AfterSends(WorkerScratch* scratch, ConnectionRecord* connection, Progress progress) {
  switch (progress) {
    case Progress::Paused: return false;
    case Progress::Failed: CloseConnection(connection); return false;
    case Progress::Ended: return EndAnswer(scratch, connection);
  }
  return false;
}

int MaxRequestsPerConnection() { return maxRequestsPerConnection.load(std::memory_order_relaxed); }

// Whether this answer is the connection's last. A head that breaks the
// grammar (400) or names a method whose framing the server does not read
// (405) leaves the stream untrustworthy: its next bytes could be anything.
bool ClosesAfter(ConnectionRecord* connection, const HeadScan& scan, const RequestLine& line, ResponseKind kind) {
  if (kind == ResponseKind::BadRequest || kind == ResponseKind::MethodNotAllowed) return true;
  if (connection->answersStarted + 1 >= MaxRequestsPerConnection()) return true;
  return !RequestAllowsNextRequest(connection->head.Bytes(), scan, line);
}

void BeginAnswer(ConnectionRecord* connection, ResponseHead* head, bool closes) {
  ++connection->answersStarted;
  connection->closesAfterAnswer = closes;
  head->closesConnection = closes;
  connection->answerBodyStart = connection->bytesSent;
  connection->state = ConnectionState::Responding;
  connection->lastSendAt = SteadyMilliseconds();
}

// Answers the complete head at the front of the head buffer; what follows
// it stays there for the next request. True when the answer has ended and
// the connection stays.
bool AnswerHead(WorkerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan) {
  const char* lineStart = connection->head.Bytes() + scan.lineStart;
  RequestLine line = SplitRequestLine(lineStart, scan.length - scan.lineStart);
  Answer answer = PrepareAnswer(&scratch->answer, connection, scan, line);
  BeginAnswer(connection, &answer.head, ClosesAfter(connection, scan, line, answer.head.kind));
  if (accessLog) NoteAnswerForLog(connection, &scan, answer.head);
  connection->head.Consume(scan.length);
  char* headBuffer = scratch->headBuffer;
  size_t headLength = FormatResponseHead(answer.head, headBuffer, sizeof scratch->headBuffer);
  if (!answer.sendsBody) {
    // A HEAD's file or page is held until the answer's end, but not sent.
    connection->responseOffset = connection->responseEnd = 0;
    return AfterSends(scratch, connection, SendHeadOnly(connection, headBuffer, headLength));
  }
  return AfterSends(scratch, connection, SendHeadWithBody(scratch, connection, headLength));
}

void AnswerHeadTooLarge(WorkerScratch* scratch, ConnectionRecord* connection) {
  ResponseHead head;
  head.kind = ResponseKind::HeadTooLarge;
  head.date = AnswerClockSeconds();
  // Where the next request would begin cannot be known.
  BeginAnswer(connection, &head, true);
  if (accessLog) NoteAnswerForLog(connection, nullptr, head);
  connection->head.Clear();
  size_t headLength = FormatResponseHead(head, scratch->headBuffer, sizeof scratch->headBuffer);
  AfterSends(scratch, connection, SendHeadOnly(connection, scratch->headBuffer, headLength));
}

// One receive into the head buffer's room (never empty here: a full buffer
// scans as complete or too large). False when nothing came: the socket is
// empty (the next read event says when it is not), or the connection ended,
// its peer having ended its sending before a complete head, or reset: a peer
// that reset before its request must not keep its socket, record and row
// until shutdown.
bool ReceiveHead(ConnectionRecord* connection) {
  size_t room = connection->head.RoomSize();
  int64_t n = platform::Recv(connection->socket, connection->head.Room(), room);
  if (n < 0 && platform::LastSocketError() == platform::SocketError::WouldBlock) {
    connection->unreadInput = false;
    return false;
  }
  if (n <= 0) {
    CloseConnection(connection);
    return false;
  }
  // A receive that took less than its buffer took everything there was.
  connection->unreadInput = static_cast<size_t>(n) == room;
  CountReceived(connection, n);
  connection->head.Grow(static_cast<size_t>(n));
  return true;
}

// Before an answer: the requests kept in the head buffer are answered one
// after the other, and the socket is read whenever a head is incomplete and
// the socket may hold more, until it is empty, the connection ends or an
// answer pauses.
void ServeRequests(WorkerScratch* scratch, ConnectionRecord* connection) {
  for (;;) {
    // After an answer, a line without its end may be a pipelined request
    // cut before its version: it waits for the rest.
    HeadScan scan = connection->head.Scan(connection->answersStarted > 0);
    if (scan.state == HeadState::Complete) {
      if (!AnswerHead(scratch, connection, scan)) return;
      continue;
    }
    if (scan.state == HeadState::TooLarge) {
      AnswerHeadTooLarge(scratch, connection);
      return;
    }
    if (connection->head.Size() > 0) connection->state = ConnectionState::ReadingHead;
    // A peer that ended its sending during the last answer sends no more.
    if (connection->peerDoneSending) {
      CloseConnection(connection);
      return;
    }
    if (!connection->unreadInput || !ReceiveHead(connection)) return;
  }
}

// While an answer goes out on a connection that stays, what the peer sends
// is kept for after it, up to the head buffer's room; beyond that the bytes
// wait in the socket (unreadInput), so that a peer that sends without
// reading is held back by its own connection. On a connection that closes
// after this answer, the bytes are counted and dropped. The peer's end of
// sending (a half-close after the request, as HTTP/1.0-style tools do) only
// stops the reading: the body goes on. A reset ends it.
void ReceiveWhileResponding(WorkerScratch* scratch, ConnectionRecord* connection) {
  if (connection->peerDoneSending) return;
  char* into = scratch->receiveBuffer;
  size_t room = kReceiveBufferSize;
  if (!connection->closesAfterAnswer) {
    into = connection->head.Room();
    room = connection->head.RoomSize();
    if (room == 0) {
      connection->unreadInput = true;
      return;
    }
  }
  int64_t n = platform::Recv(connection->socket, into, room);
  if (n > 0) {
    CountReceived(connection, n);
    connection->unreadInput = static_cast<size_t>(n) == room;
    if (!connection->closesAfterAnswer) connection->head.Grow(static_cast<size_t>(n));
  } else if (n == 0) {
    connection->peerDoneSending = true;
    connection->unreadInput = false;
  } else if (platform::LastSocketError() == platform::SocketError::WouldBlock) {
    connection->unreadInput = false;
  } else {
    CloseConnection(connection);
  }
}

}  // namespace

void HandleSocketEvent(WorkerScratch* scratch, ConnectionRecord* connection, uint32_t eventCode) {
  if (connection->state == ConnectionState::Responding) {
    if (eventCode == platform::kReadable) {
      ReceiveWhileResponding(scratch, connection);
      return;
    }
    // The socket takes data again, or the peer closed its side: the body
    // goes on from where it paused. A peer that is gone makes the send fail,
    // and only that ends the response early. An answer that ends here on a
    // connection that stays goes on to the requests kept meanwhile.
    if (AfterSends(scratch, connection, ContinueResponse(connection))) ServeRequests(scratch, connection);
    return;
  }
  // Nothing is being written: a write event says nothing, and never receives.
  if (eventCode == platform::kWritable) return;
  connection->unreadInput = true;
  ServeRequests(scratch, connection);
}

}  // namespace brimfell
