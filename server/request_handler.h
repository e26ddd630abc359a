// What the worker does with one queued event of one connection: one receive,
// then a new request, the continuation of a paused response, or the end.
#pragma once

#include <cstddef>

#include "server/records.h"
#include "ui/controls.h"

namespace brimfell {

constexpr size_t kReceiveBufferSize = 65536;  // One receive; the request line must fit in it.
constexpr size_t kTransferPiece = 32768;      // Body bytes per send; also holds the header text.

void HandleSocketEvent(ui::DialogHandle dialog, ConnectionRecord* connection);
void ParseRequestLine(ui::DialogHandle dialog, ConnectionRecord* connection, char* bytes, size_t count);
// requestPath null: continue the response in progress.
void SendResponse(ui::DialogHandle dialog, ConnectionRecord* connection, char* requestPath);

}  // namespace brimfell
