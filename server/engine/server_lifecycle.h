// The engine's start, as the window's initialisation makes it, and the
// server's half of the quit sequence. User-interface thread only.
#pragma once

#include "server/engine/server_host.h"

namespace brimfell {

// Makes host the engine's window (it must outlive FinishServerQuit), creates
// the one listener record and starts StartupThread.
void StartServer(ServerHost* host);
// Tells the start-up thread's retry loops to give up.
void BeginServerQuit();
// Waits for the start-up thread and the workers while serving their requests,
// then closes every socket. The host is no longer called afterwards.
void FinishServerQuit();

}  // namespace brimfell
