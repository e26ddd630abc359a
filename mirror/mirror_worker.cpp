// Starting, cancelling and joining the window's mirror worker.
#include "mirror/mirror_worker.h"

#include "mirror/mirror_run.h"
#include "mirror/mirror_state.h"
#include "platform/ui_thread.h"

namespace brimfell {

namespace {

// The worker may still be inside its last request to this thread.
void JoinMirrorWorker() {
  if (!mirrorWorker.joinable()) return;
  platform::ServeUiRequestsUntil([] { return !mirrorWorkerActive.load(std::memory_order_acquire); });
  mirrorWorker.join();
}

}  // namespace

void StartMirrorWorker(MirrorReport* report, std::string address, std::function<void()> onEnded) {
  JoinMirrorWorker();
  mirrorWorkerActive = true;
  mirrorWorker = std::thread([report, address = std::move(address), onEnded = std::move(onEnded)] {
    MirrorThread(report, address.c_str());
    platform::RunOnUiThread(onEnded);
    mirrorWorkerActive.store(false, std::memory_order_release);
  });
}

bool MirrorWorkerRunning() { return mirrorWorkerActive.load(std::memory_order_acquire); }

void CancelAndJoinMirrorWorker() {
  mirrorRunning = 0;
  JoinMirrorWorker();
}

}  // namespace brimfell
