// What the worker does with one queued event of one connection, as the
// connection's state (records.h) reads it. A connection carries requests one
// at a time, in order:
// - AwaitingRequest, ReadingHead, Idle (before an answer): a read or close
//   event is a receive into the head buffer (the gathering of a head, or the
//   connection's end: nothing received, or a reset); a complete head is
//   answered at once, and a write event means nothing.
// - Responding: a write or close event sends on from where the body paused
//   (only a failed send ends it early); a read event on a persistent
//   connection receives into what is left of the head buffer (pipelined
//   requests, kept for after the answer), and once that is full leaves the
//   bytes in the socket (backpressure: unreadInput says they are there); on
//   a connection that closes after this answer it counts and drops them. The
//   peer's end of sending stops the reading, not the body.
// - When an answer ends, a connection that stays takes its next request from
//   the kept bytes, then from the socket if unreadInput says it holds some,
//   before waiting for any new event; one that closes is closed.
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
// How long a connection waits, after an answer, for the first byte of its
// next request: long enough for a browser's next click on a page's links or
// a client's next file, short enough that idle connections (a record, a
// descriptor and a monitor row each) do not pile up.
constexpr int kKeepAliveIdleSeconds = 5;
// Answers on one connection; the last carries "Connection: close". Bounds
// what one client holds a connection (and its record) for, without costing
// a busy client more than one new connection per thousand requests.
constexpr int kMaxRequestsPerConnection = 1000;

// The worker's scratch, owned by the worker (ServerWorker) and lent to each
// call that handles one event: the functions that take it run on the worker
// alone, one event at a time, and keep nothing in it between events.
struct WorkerScratch {
  char receiveBuffer[kReceiveBufferSize];
  char headBuffer[kTransferPiece];  // The response head, then the first body bytes behind it.
  AnswerScratch answer;
};

void HandleSocketEvent(WorkerScratch* scratch, ConnectionRecord* connection, uint32_t eventCode);

}  // namespace brimfell
