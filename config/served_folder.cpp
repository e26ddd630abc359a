// The served folder and its lock, and whether links may lead out of it: the
// configuration layer's only state.
#include "config/served_folder.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace brimfell {

namespace {
std::mutex rootFolderLock;                    // Held only for the copy in or out.
char rootFolder[platform::kMaxPath] = {};     // Written by LoadSettings and the saves; read by workers and mirror.
std::atomic<uint64_t> rootFolderVersion{1};   // Counts the writes, each made under the lock.
std::atomic<bool> followLinksOutside{false};  // Written by LoadSettings; read by the workers.

// Each thread's copy of the folder and the version it copied: a worker
// reads the folder for every request, and the lock (with a copy of the whole
// buffer) is taken only when the folder has changed since its last read.
struct SeenFolder {
  uint64_t version = 0;
  size_t length = 0;
  char folder[platform::kMaxPath] = {};
};
thread_local SeenFolder seen;
}  // namespace

void GetRootFolder(char (&out)[platform::kMaxPath]) {
  if (seen.version != rootFolderVersion.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(rootFolderLock);
    std::memcpy(seen.folder, rootFolder, sizeof rootFolder);
    seen.length = std::strlen(seen.folder);
    seen.version = rootFolderVersion.load(std::memory_order_relaxed);
  }
  std::memcpy(out, seen.folder, seen.length + 1);
}

void SetRootFolder(const char* folder) {
  std::lock_guard<std::mutex> guard(rootFolderLock);
  std::strncpy(rootFolder, folder, sizeof rootFolder - 1);
  rootFolder[sizeof rootFolder - 1] = '\0';
  rootFolderVersion.fetch_add(1, std::memory_order_release);
}

bool FollowLinksOutside() { return followLinksOutside.load(std::memory_order_relaxed); }
void SetFollowLinksOutside(bool follow) { followLinksOutside.store(follow, std::memory_order_relaxed); }

}  // namespace brimfell
