// Definitions of the process-wide state.
#include "app/process_state.h"

#include <cstring>
#include <mutex>

namespace brimfell {

int serverEnabled = 1;
std::atomic<int> quitRequested{0};
std::atomic<int> listenPort{80};
ListenerRecord* listeners = nullptr;
std::atomic<int64_t> mirrorTotalBytes{0};
std::atomic<int> mirrorRunning{0};

namespace {
std::mutex rootFolderLock;              // Held only for the copy in or out.
char rootFolder[platform::kMaxPath] = {};
}  // namespace

void GetRootFolder(char (&out)[platform::kMaxPath]) {
  std::lock_guard<std::mutex> guard(rootFolderLock);
  std::memcpy(out, rootFolder, sizeof rootFolder);
}

void SetRootFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(rootFolderLock);
  std::strncpy(rootFolder, folder, sizeof rootFolder - 1);
  rootFolder[sizeof rootFolder - 1] = '\0';
}

}  // namespace brimfell
