// What the worker does with one queued event of one connection: one receive,
// then the start of a response to a new request, the continuation of a paused
// one, or the end of the connection.
#pragma once

#include <cstddef>

#include "server/records.h"

namespace brimfell {

constexpr size_t kReceiveBufferSize = 65536;  // One receive; the request line must fit in it.
constexpr size_t kTransferPiece = 32768;      // Holds the header text.
// Body bytes asked of one send: the socket takes what its buffer holds (a
// few MB on a fast link), and the monitor's count follows every send.
constexpr size_t kSendPiece = 1048576;

void HandleSocketEvent(ConnectionRecord* connection);
// Reads the request line out of the bytes of one receive and starts the
// response to a GET; anything else is left unanswered.
void ParseRequestLine(ConnectionRecord* connection, char* bytes, size_t count);

}  // namespace brimfell
