// The engine's start and the server's half of the quit sequence.
#include "server/engine/server_lifecycle.h"

#include "server/engine/access_log.h"
#include "server/engine/network.h"
#include "server/engine/server_state.h"
#include "server/engine/server_worker.h"
#include "server/engine/service_announcer.h"
#include "server/engine/startup.h"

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
  // Withdrawn first: nobody is sent to a server that no longer answers.
  serviceAnnouncer.reset();
  StopWorkers();
  CloseAccessLog();  // Its last lines are written here.
  CloseAllSockets(listeners);
  // The records go with their sockets: a later start (a test's next window)
  // makes its own list, and must not find this one's addresses in it.
  while (ListenerRecord* listener = listeners) {
    listeners = listener->next;
    delete listener;
  }
}

}  // namespace brimfell
