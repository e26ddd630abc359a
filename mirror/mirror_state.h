// The mirror's process-wide state, every variable of it in one place, each
// with who writes it and who reads it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace brimfell {

// 0, or the identity of the running run. Set by whoever starts a run, before
// the run's thread starts; cleared to cancel (dialog, signals, quit) and by
// the run as it ends. Read by the run and its downloaders between reads.
extern std::atomic<int> mirrorRunning;
// Bytes stored since the mirror dialog opened: reset by the dialog (or the
// run without a window), added to by the downloads, shown in "Total".
extern std::atomic<int64_t> mirrorTotalBytes;

// The thread of a run started from the window (mirror_worker.cpp): started
// and joined on the user-interface thread only.
extern std::thread mirrorWorker;
extern std::atomic<bool> mirrorWorkerActive;  // Cleared by that thread as its last step.

}  // namespace brimfell
