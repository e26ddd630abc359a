// Request handling and response streaming on the worker thread. A paused
// response keeps no unsent bytes: the record's offset says where to go on.
#include "server/request_handler.h"

#include <algorithm>

#include "platform/sockets.h"
#include "server/connection_timeouts.h"
#include "server/network.h"
#include "server/request_answer.h"
#include "server/response_head.h"
#include "server/server_state.h"

namespace brimfell {

namespace {

// What is read out of a socket before an answer without a body closes it: a
// close with unread bytes resets the connection, and a reset can make the
// peer drop the answer before reading it. Beyond this the peer is not
// sending a request but a flood, and loses the answer.
constexpr int kMaxDrainReceives = 4;

// One worker thread uses them, one call at a time.
char receiveBuffer[kReceiveBufferSize];
char headBuffer[kTransferPiece];

void CountReceived(ConnectionRecord* connection, int64_t n) {
  connection->bytesReceived += n;
  serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesReceived, 1);
}

void EndResponse(ConnectionRecord* connection) {
  // CloseConnection closes the file and deletes a generated page.
  CloseConnection(connection);
}

// Ends an exchange that sends nothing after its head: whatever the peer has
// sent meanwhile is read (and counted) first, so that the close does not
// reset the connection under the answer.
void EndAfterHead(ConnectionRecord* connection) {
  int64_t drained = 0;
  for (int i = 0; i < kMaxDrainReceives; ++i) {
    int64_t n = platform::Recv(connection->socket, receiveBuffer, kReceiveBufferSize);
    if (n <= 0) break;
    drained += n;
  }
  if (drained > 0) CountReceived(connection, drained);
  EndResponse(connection);
}

// Streams pieces until the socket would block (the write message brings the
// connection back to ContinueResponse) or the body is out.
void SendResponse(ConnectionRecord* connection) {
  for (;;) {
    size_t piece = static_cast<size_t>(
        std::min<int64_t>(kSendPiece, connection->responseEnd - connection->responseOffset));
    int64_t sent = platform::SendFile(connection->socket, connection->responseFile, &connection->responseOffset, piece);
    if (sent < 0) {
      if (platform::LastSocketError() == platform::SocketError::WouldBlock) return;
      EndResponse(connection);
      return;
    }
    if (sent > 0) {
      connection->lastSendAt = SteadyMilliseconds();
      connection->bytesSent += sent;
      serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesSent, 0);
    }
    bool partialSend = sent > 0 && static_cast<size_t>(sent) < piece;
    bool fullPiece = piece == kSendPiece && static_cast<size_t>(sent) == piece;
    // A short piece is the end of the body; so is a file that shrank under us.
    if (!partialSend && !fullPiece) break;
  }
  EndResponse(connection);
}

void SendHead(ConnectionRecord* connection, const ResponseHead& head, bool bodyFollows) {
  size_t length = FormatResponseHead(head, headBuffer, sizeof headBuffer);
  if (bodyFollows) platform::SendMore(connection->socket, headBuffer, length);
  else platform::Send(connection->socket, headBuffer, length);
}

void AnswerRequest(ConnectionRecord* connection, const HeadScan& scan) {
  Answer answer = PrepareAnswer(connection, scan);
  connection->head.Clear();
  SendHead(connection, answer.head, answer.sendsBody);
  if (!answer.sendsBody) {
    EndAfterHead(connection);
    return;
  }
  connection->state = ConnectionState::Responding;
  connection->lastSendAt = SteadyMilliseconds();
  SendResponse(connection);
}

void AnswerHeadTooLarge(ConnectionRecord* connection) {
  ResponseHead head;
  head.kind = ResponseKind::HeadTooLarge;
  connection->head.Clear();
  SendHead(connection, head, false);
  EndAfterHead(connection);
}

void ContinueResponse(ConnectionRecord* connection) { SendResponse(connection); }

}  // namespace

void HandleSocketEvent(ConnectionRecord* connection) {
  int64_t n = platform::Recv(connection->socket, receiveBuffer, kReceiveBufferSize);
  if (n < 0) {
    if (connection->state == ConnectionState::Responding) {
      ContinueResponse(connection);
    } else if (platform::LastSocketError() != platform::SocketError::WouldBlock) {
      // A peer that reset before its request must not keep its socket,
      // record and row until shutdown.
      CloseConnection(connection);
    }
    return;
  }
  if (n == 0) {
    CloseConnection(connection);
    return;
  }
  CountReceived(connection, n);
  if (connection->state != ConnectionState::Responding) {
    ReadRequestHead(connection, receiveBuffer, static_cast<size_t>(n));
  }
}

void ReadRequestHead(ConnectionRecord* connection, const char* bytes, size_t count) {
  HeadScan scan = connection->head.Append(bytes, count);
  switch (scan.state) {
    case HeadState::Incomplete: connection->state = ConnectionState::ReadingHead; return;
    case HeadState::TooLarge: AnswerHeadTooLarge(connection); return;
    case HeadState::Complete: AnswerRequest(connection, scan); return;
  }
}

}  // namespace brimfell
