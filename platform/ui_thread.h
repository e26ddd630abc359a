// The user-interface thread and the synchronous requests that other threads
// make to it: a request returns once that thread has carried it out.
#pragma once

#include <functional>

namespace platform {

// Called once on the user-interface thread after the Qt application exists.
void InitUiThread();
bool IsUiThread();

// Runs fn on the user-interface thread and returns when it has run; a direct
// call when already on that thread. Requests are carried out in the order they
// were made, also from within nested modal loops.
void RunOnUiThread(const std::function<void()>& fn);

// Queues fn for the user-interface thread's event loop and returns at once,
// without waiting for it to run: for what may wait on the user (a message
// box), which a worker must never wait for. Dropped without an application.
void PostToUiThread(std::function<void()> fn);

// On the user-interface thread: carries out waiting requests until done()
// holds, without dispatching anything else. Used where that thread must wait
// for a worker that may itself be waiting on a request.
void ServeUiRequestsUntil(const std::function<bool()>& done);
// The same for a fixed time.
void ServeUiRequestsFor(int milliseconds);

}  // namespace platform
