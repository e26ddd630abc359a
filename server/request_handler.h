// What the worker does with one queued event of one connection: one receive,
// then the gathering of a request head, the start of the response to it, the
// continuation of a paused one, or the end of the connection.
#pragma once

#include <cstddef>

#include "server/records.h"

namespace brimfell {

constexpr size_t kReceiveBufferSize = 65536;  // One receive.
constexpr size_t kTransferPiece = 32768;      // Holds the head text.
// Body bytes asked of one send: the socket takes what its buffer holds (a
// few MB on a fast link), and the monitor's count follows every send.
constexpr size_t kSendPiece = 1048576;

void HandleSocketEvent(ConnectionRecord* connection);
// Adds the bytes of one receive to the connection's request head and, once
// the head is complete (or too large), answers it.
void ReadRequestHead(ConnectionRecord* connection, const char* bytes, size_t count);

}  // namespace brimfell
