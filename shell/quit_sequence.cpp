// The quit sequence. Every wait here keeps serving the other threads'
// requests, since those threads may be waiting on this one.
#include "shell/quit_sequence.h"

#include "mirror/mirror_worker.h"
#include "platform/ui_thread.h"
#include "server/engine/server_host.h"
#include "server/engine/server_lifecycle.h"
#include "shell/main_dialog.h"
#include "shell/settings.h"
#include "toolkit/controls.h"

namespace brimfell {

void RunQuitSequence(ui::DialogHandle window, ServerHost* host) {
  SaveSettings(window);
  BeginServerQuit();
  host->SetStatusText("Fermeture ....");
  ui::PaintNow(window);  // Seen during the pause, not only after it.
  platform::ServeUiRequestsFor(kQuitPauseMs);
  // A mirror run still going would write into the folder and the dialogs
  // while the process tears down: it ends as a cancel does, first.
  CancelAndJoinMirrorWorker();
  FinishServerQuit();
  if (auto* main = dynamic_cast<MainDialog*>(window)) main->RemoveTrayIcon();
}

}  // namespace brimfell
