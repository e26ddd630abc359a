// The thread of a mirror run started from the window. It is owned here, not
// detached, so that the quit sequence can cancel the run and wait for it
// before anything the run uses is released. User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "mirror/mirror_report.h"

namespace brimfell {

// Runs MirrorThread(report, address) on the worker thread; the caller has set
// mirrorRunning. onEnded runs on the user-interface thread once the run is
// over, as the worker's last request. A previous worker, already ended, is
// joined first.
void StartMirrorWorker(MirrorReport* report, std::string address, std::function<void()> onEnded);
// True from StartMirrorWorker until the worker has left.
bool MirrorWorkerRunning();
// Cancels the run in progress, if any, and waits for its thread while
// carrying out the requests it makes meanwhile.
void CancelAndJoinMirrorWorker();

}  // namespace brimfell
