// The quit sequence. Every wait here keeps serving the other threads'
// requests, since those threads may be waiting on this one.
#include "app/quit_sequence.h"

#include "app/process_state.h"
#include "app/shell_ops.h"
#include "app/startup.h"
#include "platform/ui_thread.h"
#include "server/network.h"

namespace brimfell {

void RunQuitSequence(ui::DialogHandle dialog) {
  SaveSettings(dialog);
  quitRequested = 1;
  SetStatusText("Fermeture ....");
  platform::ServeUiRequestsFor(kQuitPauseMs);
  // Start-up may still be inside a try that touches the socket layer; it ends
  // at its next failed try, so it is gone before anything is released.
  WaitForStartupThread();
  StopWorker();
  CloseAllSockets(listeners);
  TrayIconRemove(dialog);
}

}  // namespace brimfell
