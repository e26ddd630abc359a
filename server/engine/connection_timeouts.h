// Connection time-outs: a head that does not complete, or a response that
// sends nothing, within the request limit, or a connection that waits for
// its next request past the idle limit, ends like any other end. Each
// worker sweeps its own connections between its waits.
#pragma once

#include <cstdint>

namespace brimfell {

struct WorkerRecord;

// Steady-clock milliseconds, the time base of both limits.
int64_t SteadyMilliseconds();

// The limit in force: kRequestTimeoutSeconds, unless shortened (by a test).
int64_t RequestTimeoutMilliseconds();
void SetRequestTimeoutMilliseconds(int64_t milliseconds);
// The idle limit in force: kKeepAliveIdleSeconds, unless shortened (by a test).
int64_t KeepAliveIdleMilliseconds();
void SetKeepAliveIdleMilliseconds(int64_t milliseconds);

// How often a worker sweeps: a few times per the shorter limit, at most
// once a second.
int64_t SweepPeriodMilliseconds();

// On the worker: closes every connection of its own whose head is not
// complete the request limit after its accept or its last answer's end,
// whose response has sent nothing for that limit, or which has waited the
// idle limit for its next request: monitor row, page file, table slot and
// record all go.
void CloseTimedOutConnections(WorkerRecord* worker, int64_t now);

}  // namespace brimfell
