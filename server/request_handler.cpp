// Request handling and response streaming on the worker thread. A paused
// response keeps no unsent bytes: the record's offset says where to go on.
#include "server/request_handler.h"

#include <algorithm>
#include <cstdio>

#include "config/served_folder.h"
#include "platform/sockets.h"
#include "server/generated_pages.h"
#include "server/network.h"
#include "server/path_mapping.h"
#include "server/request_parser.h"
#include "server/server_state.h"

namespace brimfell {

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;

// One worker thread uses them, one call at a time. The spare byte takes the
// path's terminator when the path runs to the end of the received bytes.
char receiveBuffer[kReceiveBufferSize + 1];
char headerBuffer[kTransferPiece];

void EndResponse(ConnectionRecord* connection) {
  // CloseConnection closes the file and deletes a generated page.
  CloseConnection(connection);
}

// Opens what the path names, the file itself or a generated page, and notes
// its length.
int OpenResponse(ConnectionRecord* connection, char* requestPath) {
  bool mappable = PercentDecode(requestPath);
  NormalizeRequestPath(requestPath);
  char folder[platform::kMaxPath];
  GetRootFolder(folder);
  if (mappable && MapRequestPath(folder, requestPath, connection->fileName) == MapResult::Mapped) {
    if (platform::IsFolder(connection->fileName)) {
      connection->isGeneratedPage = true;
      connection->responseFile = WriteDirectoryListing(connection->pagePath, requestPath);
      return kStatusOk;
    }
    connection->responseFile = platform::OpenExistingForRead(connection->fileName, &connection->responseLength);
    if (connection->responseFile != platform::kInvalidFile) {
      connection->isGeneratedPage = false;
      return kStatusOk;
    }
  }
  connection->isGeneratedPage = true;
  connection->responseFile = WriteNotFoundPage(connection->pagePath, requestPath);
  return kStatusNotFound;
}

// Streams pieces until the socket would block (the write message brings the
// connection back to ContinueResponse) or the body is out.
void SendResponse(ConnectionRecord* connection) {
  for (;;) {
    size_t piece = static_cast<size_t>(
        std::min<int64_t>(kSendPiece, connection->responseLength - connection->responseOffset));
    int64_t sent = platform::SendFile(connection->socket, connection->responseFile, &connection->responseOffset, piece);
    if (sent < 0) {
      if (platform::LastSocketError() == platform::SocketError::WouldBlock) return;
      EndResponse(connection);
      return;
    }
    if (sent > 0) {
      connection->bytesSent += sent;
      serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesSent, 0);
    }
    bool partialSend = sent > 0 && static_cast<size_t>(sent) < piece;
    bool fullPiece = piece == kSendPiece && static_cast<size_t>(sent) == piece;
    // A short piece is the end of the file; so is a file that shrank under us.
    if (!partialSend && !fullPiece) break;
  }
  EndResponse(connection);
}

void StartResponse(ConnectionRecord* connection, char* requestPath) {
  int status = OpenResponse(connection, requestPath);
  if (connection->responseFile == platform::kInvalidFile) {
    EndResponse(connection);
    return;
  }
  connection->state = ConnectionState::Responding;
  // A served file's length came with its opening; a page's is read now.
  if (connection->isGeneratedPage) connection->responseLength = platform::FileSize(connection->responseFile);
  connection->responseLength = std::max<int64_t>(0, connection->responseLength);
  connection->responseOffset = 0;
  int length = std::snprintf(headerBuffer, sizeof headerBuffer, "HTTP/1.1 %d OK\r\nContent-Length: %lld\r\n\r\n",
                             status, static_cast<long long>(connection->responseLength));
  platform::SendMore(connection->socket, headerBuffer, static_cast<size_t>(length));
  SendResponse(connection);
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
  connection->bytesReceived += n;
  serverHost->MonitorSetBytes(connection->listener->socket, connection->socket, connection->bytesReceived, 1);
  if (connection->state == ConnectionState::AwaitingRequest) {
    ParseRequestLine(connection, receiveBuffer, static_cast<size_t>(n));
  }
}

void ParseRequestLine(ConnectionRecord* connection, char* bytes, size_t count) {
  RequestLine line = SplitRequestLine(bytes, count);
  if (!line.isGet) return;
  char* path = const_cast<char*>(line.path);
  path[line.pathEnd - line.path] = '\0';
  StartResponse(connection, path);
}

}  // namespace brimfell
