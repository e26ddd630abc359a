// StartupThread: brings the server up step by step while the window runs.
#pragma once

namespace brimfell {

constexpr int kRetryIntervalMs = 100;  // Between tries of the socket layer and the listener.

void StartupThread();
// Starts StartupThread once; the quit sequence waits for it to end.
void StartStartupThread();
// Serves the thread's requests until it has ended (user-interface thread).
void WaitForStartupThread();

}  // namespace brimfell
