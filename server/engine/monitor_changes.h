// The connection monitor's changes a worker gathers during one turn of its
// loop (one wait's events), given to the monitor in one step before the
// worker waits again: the monitor's lock is taken once a turn rather than
// several times a request, and a connection that opens and closes within a
// turn makes no row at all (the view, refreshed a few times a second, would
// not have shown it). A row still goes before its socket is closed, so a
// value another worker accepts next never finds the old row under its key.
#pragma once

#include <cstdint>
#include <vector>

#include "server/engine/server_host.h"

namespace brimfell {

struct ConnectionRecord;

// A worker's changes of this turn, in their order. Worker only.
struct MonitorBatch {
  std::vector<MonitorChange> changes;
  // Counts the batches given: a record's pending change belongs to the turn
  // it was noted in, and is the record's to update only in that turn.
  uint32_t turn = 1;
};

// The connection's row, at its first turn.
void NoteRowShown(ConnectionRecord* connection);
// Its counts changed (bytesReceived or bytesSent): the totals go in the
// turn's change for the row, one per row and turn however many sends.
void NoteCounts(ConnectionRecord* connection);
// Its row goes, before the socket is closed: taken back when it was added
// this turn, else removed with this turn's other changes at once.
void NoteRowGone(ConnectionRecord* connection);
// Gives the turn's changes to the monitor in one step and starts the next.
void ApplyMonitorChanges(MonitorBatch* batch);

}  // namespace brimfell
