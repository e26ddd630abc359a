// The small-file cache: a direct-mapped table of names, each with the copy of
// the file it gave when it was kept, or the note that it was absent, looked
// at again once the recheck interval has passed.
#include "server/engine/small_file_cache.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace brimfell {

namespace {

struct Slot {
  std::string name;
  std::shared_ptr<const CachedFile> file;
  int64_t checkedAtMs = 0;  // When the name last gave this version, or was found absent.
  bool missing = false;     // No file: the name was found absent.
};

struct Cache {
  std::string folder;
  bool mayLeave = false;
  Slot slots[kCachedFileSlots];
};

thread_local Cache cache;
std::atomic<int64_t> settledAgeNs{kSettledAgeNs};
std::atomic<int64_t> recheckAfterMs{kRecheckAfterMs};

size_t SlotOfName(const char* name) {
  // FNV-1a: names differ mostly in their last bytes, which it mixes well.
  uint64_t hash = 14695981039346656037ULL;
  for (const char* p = name; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
  return static_cast<size_t>(hash % kCachedFileSlots);
}

// Another folder, or other terms for links, and every kept name may mean
// another file: the cache starts empty.
void UseTerms(const char* folder, bool mayLeave) {
  if (cache.mayLeave == mayLeave && cache.folder == folder) return;
  for (Slot& slot : cache.slots) slot = Slot{};
  cache.folder = folder;
  cache.mayLeave = mayLeave;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool Settled(const platform::FileVersion& version) {
  int64_t settledBefore = NowNs() - settledAgeNs.load(std::memory_order_relaxed);
  return version.changedNs < settledBefore && version.modifiedNs < settledBefore;
}

// Whether the slot's last look is less than the recheck interval before
// nowMs (a clock that went back counts as time passed).
bool CheckedRecently(const Slot& slot, int64_t nowMs) {
  int64_t sinceCheck = nowMs - slot.checkedAtMs;
  return sinceCheck >= 0 && sinceCheck < recheckAfterMs.load(std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<const CachedFile> FindCachedFile(const char* folder, const char* relative, bool mayLeave,
                                                 int64_t nowMs) {
  UseTerms(folder, mayLeave);
  Slot& slot = cache.slots[SlotOfName(relative)];
  if (!slot.file || slot.name != relative) return nullptr;
  if (CheckedRecently(slot, nowMs)) return slot.file;
  platform::FileVersion now;
  if (platform::VersionBeneath(folder, relative, mayLeave, &now) && now == slot.file->node.version) {
    slot.checkedAtMs = nowMs;
    return slot.file;
  }
  slot = Slot{};
  return nullptr;
}

bool KnownMissing(const char* folder, const char* relative, bool mayLeave, int64_t nowMs) {
  UseTerms(folder, mayLeave);
  Slot& slot = cache.slots[SlotOfName(relative)];
  if (!slot.missing || slot.name != relative) return false;
  if (CheckedRecently(slot, nowMs)) return true;
  slot = Slot{};
  return false;
}

void NoteMissing(const char* folder, const char* relative, bool mayLeave, int64_t nowMs) {
  UseTerms(folder, mayLeave);
  Slot& slot = cache.slots[SlotOfName(relative)];
  if (slot.file) return;
  slot.name = relative;
  slot.checkedAtMs = nowMs;
  slot.missing = true;
}

std::shared_ptr<const CachedFile> KeepFile(const char* folder, const char* relative, bool mayLeave,
                                           platform::FileHandle file, const platform::BeneathNode& node,
                                           int64_t nowMs) {
  if (node.kind != platform::NodeKind::File || node.size < 0 || static_cast<uint64_t>(node.size) > kMaxCachedFileSize ||
      !Settled(node.version)) {
    return nullptr;
  }
  auto size = static_cast<size_t>(node.size);
  auto copy = std::make_shared<CachedFile>();
  copy->node = node;
  copy->bytes = std::make_unique<char[]>(size > 0 ? size : 1);
  // A file that changed between its open and this read has another version
  // now, so the next use reads it again.
  if (platform::ReadFileAt(file, copy->bytes.get(), size, 0) != node.size) return nullptr;
  UseTerms(folder, mayLeave);
  Slot& slot = cache.slots[SlotOfName(relative)];
  slot.name = relative;
  slot.file = copy;
  slot.checkedAtMs = nowMs;
  slot.missing = false;
  return copy;
}

void SetSettledAge(int64_t nanoseconds) { settledAgeNs.store(nanoseconds, std::memory_order_relaxed); }

void SetRecheckAfter(int64_t milliseconds) { recheckAfterMs.store(milliseconds, std::memory_order_relaxed); }

}  // namespace brimfell
