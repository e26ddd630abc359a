// Definitions of the mirror's process-wide state.
#include "mirror/mirror_state.h"

namespace brimfell {

std::atomic<int> mirrorRunning{0};
std::atomic<int64_t> mirrorTotalBytes{0};
std::thread mirrorWorker;
std::atomic<bool> mirrorWorkerActive{false};

}  // namespace brimfell
