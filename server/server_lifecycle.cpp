// The engine's start and the server's half of the quit sequence.
#include "server/server_lifecycle.h"

#include "server/network.h"
#include "server/server_state.h"
#include "server/startup.h"

namespace brimfell {

void StartServer(ServerHost* host) {
  serverHost = host;
  CreateDefaultListener();
  StartStartupThread();
}

void BeginServerQuit() { quitRequested = 1; }

void FinishServerQuit() {
  // Start-up may still be inside a try that touches the socket layer; it ends
  // at its next failed try, so it is gone before anything is released.
  WaitForStartupThread();
  StopWorker();
  CloseAllSockets(listeners);
}

}  // namespace brimfell
