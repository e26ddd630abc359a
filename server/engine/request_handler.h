// What the worker does with one queued event of one connection, as the
// connection's state reads it: before the answer, a read or close event is a
// receive (the gathering of a request head, the start of the response to it,
// or the end of the connection) and a write event nothing; while
// responding, a read event is a receive that only counts (the peer's end of
// sending stops the reading, not the body) and a write or close event the
// continuation of the body, which only a failed send ends early.
#pragma once

#include <cstddef>

#include "server/engine/records.h"
#include "server/engine/request_answer.h"
#include "server/http/request_head.h"

namespace brimfell {

constexpr size_t kReceiveBufferSize = 65536;  // One receive.
constexpr size_t kTransferPiece = 32768;      // Holds the head text.
// Body bytes asked of one send: the socket takes what its buffer holds (a
// few MB on a fast link), and the monitor's count follows every send.
constexpr size_t kSendPiece = 1048576;

// The worker's scratch, owned by the worker (ServerWorker) and lent to each
// call that handles one event: the functions that take it run on the worker
// alone, one event at a time, and keep nothing in it between events.
struct WorkerScratch {
  char receiveBuffer[kReceiveBufferSize];
  char headBuffer[kTransferPiece];  // The response head, then the first body bytes behind it.
  AnswerScratch answer;
};

void HandleSocketEvent(WorkerScratch* scratch, ConnectionRecord* connection, uint32_t eventCode);
// Adds the bytes of one receive to the connection's request head and, once
// the head is complete, reads its request line (or, too large, answers that).
void ReadRequestHead(WorkerScratch* scratch, ConnectionRecord* connection, const char* bytes, size_t count);
// The complete head's first line, split into method, path and version, and
// the answer it gets: a file, a page, a redirect or an error, then its body.
void ParseRequestLine(WorkerScratch* scratch, ConnectionRecord* connection, const HeadScan& scan);

}  // namespace brimfell
