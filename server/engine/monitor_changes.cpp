// The monitor's batch of a worker's turn: one change per row and turn,
// updated in place as the connection's counts grow.
#include "server/engine/monitor_changes.h"

#include "server/engine/records.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"

namespace brimfell {

namespace {

// The connection's totals so far; a count below 1 leaves its column as it
// is, so that a column shows only once its direction has carried a byte.
void TakeCounts(MonitorChange* change, const ConnectionRecord* connection) {
  change->received = connection->bytesReceived > 0 ? connection->bytesReceived : -1;
  change->sent = connection->bytesSent > 0 ? connection->bytesSent : -1;
}

// The connection's change of this turn, or null when it has none yet.
MonitorChange* PendingChange(MonitorBatch* batch, const ConnectionRecord* connection) {
  if (connection->monitorTurn != batch->turn || connection->monitorChange >= batch->changes.size()) return nullptr;
  MonitorChange* change = &batch->changes[connection->monitorChange];
  return change->connectionSocket == connection->socket ? change : nullptr;
}

MonitorChange* NewChange(MonitorBatch* batch, ConnectionRecord* connection, MonitorChange::Kind kind) {
  connection->monitorTurn = batch->turn;
  connection->monitorChange = batch->changes.size();
  MonitorChange& change = batch->changes.emplace_back();
  change.kind = kind;
  change.listenerSocket = connection->listener->socket;
  change.connectionSocket = connection->socket;
  return &change;
}

}  // namespace

void NoteRowShown(ConnectionRecord* connection) {
  MonitorChange* change = NewChange(&connection->worker->monitor, connection, MonitorChange::Kind::Add);
  change->peerAddress = connection->peerAddress;
  change->peerPort = connection->peerPort;
  TakeCounts(change, connection);
}

void NoteCounts(ConnectionRecord* connection) {
  if (!connection->rowShown) return;
  MonitorBatch* batch = &connection->worker->monitor;
  MonitorChange* change = PendingChange(batch, connection);
  if (!change) change = NewChange(batch, connection, MonitorChange::Kind::Counts);
  TakeCounts(change, connection);
}

void NoteRowGone(ConnectionRecord* connection) {
  if (!connection->rowShown) return;
  MonitorBatch* batch = &connection->worker->monitor;
  MonitorChange* change = PendingChange(batch, connection);
  if (change && change->kind == MonitorChange::Kind::Add) {
    change->kind = MonitorChange::Kind::None;  // The row never reached the monitor.
    return;
  }
  // Counts for a row about to go would be lost work: the change becomes
  // the removal, in the counts' place.
  if (change) change->kind = MonitorChange::Kind::Remove;
  else NewChange(batch, connection, MonitorChange::Kind::Remove);
  ApplyMonitorChanges(batch);
}

void ApplyMonitorChanges(MonitorBatch* batch) {
  if (batch->changes.empty()) return;
  serverHost->MonitorApply(batch->changes.data(), static_cast<int>(batch->changes.size()));
  batch->changes.clear();
  ++batch->turn;
}

}  // namespace brimfell
