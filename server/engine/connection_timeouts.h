// Connection time-outs: a head that does not complete, or a response that
// sends nothing, within the limit ends its connection like any other end.
#pragma once

#include <cstdint>

namespace brimfell {

// Steady-clock milliseconds, the time base of both limits.
int64_t SteadyMilliseconds();

// The limit in force: kRequestTimeoutSeconds, unless shortened (by a test).
int64_t RequestTimeoutMilliseconds();
void SetRequestTimeoutMilliseconds(int64_t milliseconds);

// On the worker: closes every registered connection whose head is not
// complete the limit after its accept, or whose response has sent nothing
// for the limit: monitor row, page file, table slot and record all go.
void CloseTimedOutConnections();

// On the user-interface thread: starts and stops the thread that tells the
// worker a sweep is due a few times per limit (at most once a second).
void StartTimeoutSweeps();
void StopTimeoutSweeps();

}  // namespace brimfell
