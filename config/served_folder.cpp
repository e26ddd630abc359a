// The served folder and its lock, and whether links may lead out of it: the
// configuration layer's only state.
#include "config/served_folder.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace brimfell {

namespace {
std::mutex rootFolderLock;                    // Held only for the copy in or out.
char rootFolder[platform::kMaxPath] = {};     // Written by LoadSettings and the saves; read by worker and mirror.
std::atomic<bool> followLinksOutside{false};  // Written by LoadSettings; read by the worker.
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

bool FollowLinksOutside() { return followLinksOutside.load(std::memory_order_relaxed); }
void SetFollowLinksOutside(bool follow) { followLinksOutside.store(follow, std::memory_order_relaxed); }

}  // namespace brimfell
