// Finding and removing stale stages.
#include "mirror/staging_cleanup.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/staging_names.h"

namespace brimfell {

namespace {

// ".brm...part" beside a folder that already fills a path buffer.
constexpr size_t kMaxStagePath = platform::kMaxPath + platform::kStagingNameLength + 1;

// True when nobody holds the stage: its writer has ended without removing it.
// Removed while the lock is held, so that no writer can take it up meanwhile.
bool RemoveIfStale(const char* path) {
  platform::FileHandle stage = platform::OpenExistingForRead(path);
  if (stage == platform::kInvalidFile) return false;
  bool stale = platform::TryLockFile(stage) && platform::DeleteFile(path);
  platform::CloseFile(stage);
  return stale;
}

}  // namespace

int RemoveStaleStagingFiles(const char* folder) {
  platform::FolderEnumerator entries;
  if (!entries.Open(folder)) return 0;
  int removed = 0;
  platform::FolderEntry entry;
  char path[kMaxStagePath];
  while (entries.Next(&entry)) {
    if (entry.isDirectory || !platform::IsStagingName(entry.name)) continue;
    int length = std::snprintf(path, sizeof path, "%s/%s", folder, entry.name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;
    removed += RemoveIfStale(path) ? 1 : 0;
  }
  return removed;
}

}  // namespace brimfell
