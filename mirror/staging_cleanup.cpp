// Finding and removing stale stages.
#include "mirror/staging_cleanup.h"

#include <string>

#include "platform/files.h"
#include "platform/staging_names.h"

namespace brimfell {

namespace {

// True when nobody holds the stage: its writer has ended without removing it.
// Removed while the lock is held, so that no writer can take it up meanwhile.
bool RemoveIfStale(platform::FolderHandle folder, const char* name) {
  platform::FileHandle stage = platform::OpenEntryForRead(folder, name);
  if (stage == platform::kInvalidFile) {
    // Not a file of ours: a link (or anything else) that only looks like a stage.
    return platform::ExamineEntry(folder, name).kind == platform::EntryKind::Link &&
           platform::DeleteEntry(folder, name);
  }
  bool stale = platform::TryLockFile(stage) && platform::DeleteEntry(folder, name);
  platform::CloseFile(stage);
  return stale;
}

}  // namespace

int RemoveStaleStagingFiles(platform::FolderHandle folder) {
  int removed = 0;
  for (const std::string& name : platform::EntryNames(folder)) {
    if (platform::IsStagingName(name.c_str())) removed += RemoveIfStale(folder, name.c_str()) ? 1 : 0;
  }
  return removed;
}

}  // namespace brimfell
