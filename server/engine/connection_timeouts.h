// Connection time-outs: a head that does not complete, or a response that
// sends nothing, within the limit ends its connection like any other end.
// Each worker sweeps its own connections between its waits.
#pragma once

#include <cstdint>

namespace brimfell {

struct WorkerRecord;

// Steady-clock milliseconds, the time base of both limits.
int64_t SteadyMilliseconds();

// The limit in force: kRequestTimeoutSeconds, unless shortened (by a test).
int64_t RequestTimeoutMilliseconds();
void SetRequestTimeoutMilliseconds(int64_t milliseconds);

// How often a worker sweeps: a few times per limit, at most once a second.
int64_t SweepPeriodMilliseconds();

// On the worker: closes every connection of its own whose head is not
// complete the limit after its accept, or whose response has sent nothing
// for the limit: monitor row, page file, table slot and record all go.
void CloseTimedOutConnections(WorkerRecord* worker, int64_t now);

}  // namespace brimfell
