// Request handling and response streaming on the worker thread. A paused
// response keeps no unsent bytes: the record's offset says where to go on.
#include "server/request_handler.h"

#include <algorithm>
#include <cstdio>

#include "app/process_state.h"
#include "app/shell_ops.h"
#include "platform/sockets.h"
#include "server/generated_pages.h"
#include "server/network.h"
#include "server/path_mapping.h"
#include "server/request_parser.h"

namespace brimfell {

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;

// One worker thread uses them, one call at a time. The spare byte takes the
// path's terminator when the path runs to the end of the received bytes.
char receiveBuffer[kReceiveBufferSize + 1];
char headerBuffer[kTransferPiece];

bool ResponseInProgress(const ConnectionRecord* connection) {
  return connection->responseFile != platform::kInvalidFile;
}

void EndResponse(ui::DialogHandle dialog, ConnectionRecord* connection) {
  // CloseConnection closes the file and deletes a generated page.
  CloseConnection(dialog, connection);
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
      connection->isGeneratedPage = 1;
      connection->responseFile = WriteDirectoryListing(connection->fileName, requestPath);
      return kStatusOk;
    }
    connection->responseFile = platform::OpenExistingForRead(connection->fileName, &connection->responseLength);
    if (connection->responseFile != platform::kInvalidFile) {
      connection->isGeneratedPage = 0;
      return kStatusOk;
    }
  }
  connection->isGeneratedPage = 1;
  connection->responseFile = WriteNotFoundPage(connection->fileName, requestPath);
  return kStatusNotFound;
}

bool StartResponse(ConnectionRecord* connection, char* requestPath) {
  int status = OpenResponse(connection, requestPath);
  if (connection->responseFile == platform::kInvalidFile) return false;
  // A served file's length came with its opening; a page's is read now.
  if (connection->isGeneratedPage == 1) connection->responseLength = platform::FileSize(connection->responseFile);
  connection->responseLength = std::max<int64_t>(0, connection->responseLength);
  connection->responseOffset = 0;
  int length = std::snprintf(headerBuffer, sizeof headerBuffer, "HTTP/1.1 %d OK\r\nContent-Length: %lld\r\n\r\n",
                             status, static_cast<long long>(connection->responseLength));
  platform::SendMore(connection->socket, headerBuffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

void HandleSocketEvent(ui::DialogHandle dialog, ConnectionRecord* connection) {
  int64_t n = platform::Recv(connection->socket, receiveBuffer, kReceiveBufferSize);
  if (n < 0) {
    if (ResponseInProgress(connection)) {
      SendResponse(dialog, connection, nullptr);
    } else if (platform::LastSocketError() != platform::SocketError::WouldBlock) {
      // A peer that reset before its request must not keep its socket,
      // record and row until shutdown.
      CloseConnection(dialog, connection);
    }
    return;
  }
  if (n == 0) {
    CloseConnection(dialog, connection);
    return;
  }
  connection->bytesReceived += n;
  MonitorSetBytes(dialog, connection->listener->socket, connection->socket, connection->bytesReceived, 1);
  if (!ResponseInProgress(connection)) ParseRequestLine(dialog, connection, receiveBuffer, static_cast<size_t>(n));
}

void ParseRequestLine(ui::DialogHandle dialog, ConnectionRecord* connection, char* bytes, size_t count) {
  RequestLine line = SplitRequestLine(bytes, count);
  if (!line.isGet) return;
  char* path = const_cast<char*>(line.path);
  path[line.pathEnd - line.path] = '\0';
  SendResponse(dialog, connection, path);
}

void SendResponse(ui::DialogHandle dialog, ConnectionRecord* connection, char* requestPath) {
  if (requestPath && !StartResponse(connection, requestPath)) {
    EndResponse(dialog, connection);
    return;
  }
  for (;;) {
    size_t piece = static_cast<size_t>(
        std::min<int64_t>(kTransferPiece, connection->responseLength - connection->responseOffset));
    int64_t sent = platform::SendFile(connection->socket, connection->responseFile, &connection->responseOffset, piece);
    if (sent < 0) {
      // Would-block: the write message brings the connection back here.
      if (platform::LastSocketError() == platform::SocketError::WouldBlock) return;
      EndResponse(dialog, connection);
      return;
    }
    if (sent > 0) {
      connection->bytesSent += sent;
      MonitorSetBytes(dialog, connection->listener->socket, connection->socket, connection->bytesSent, 0);
    }
    bool partialSend = sent > 0 && static_cast<size_t>(sent) < piece;
    bool fullPiece = piece == kTransferPiece && static_cast<size_t>(sent) == piece;
    // A short piece is the end of the file; so is a file that shrank under us.
    if (!partialSend && !fullPiece) break;
  }
  EndResponse(dialog, connection);
}

}  // namespace brimfell
