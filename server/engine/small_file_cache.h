// Small served files kept in memory between requests, so that answering one
// again costs a look at its name instead of an open, a read and a close; and
// names found absent, so that answering one again costs no failed open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/resolve_beneath.h"

namespace brimfell {

// A file up to this size is kept; the cache holds at most kCachedFileSlots of
// them (a megabyte at most).
constexpr size_t kMaxCachedFileSize = 16 * 1024;
constexpr size_t kCachedFileSlots = 64;
// A file changed this recently is not kept: a second change within the file
// system's clock tick (a few milliseconds here, two seconds on FAT) could
// leave size and times as they were, and the kept bytes would go stale.
constexpr int64_t kSettledAgeNs = 3'000'000'000;

// A kept copy is served without looking at its name again for this long
// after the last look found it unchanged. The look is a path walk that every
// worker takes on the same name (a tenth to a fifth of a small request's
// cost, and more as workers contend for the name's entry); in exchange, a
// change to a kept file may go unseen for this long, as a request that came
// this much earlier would not have seen it either.
constexpr int64_t kRecheckAfterMs = 100;

// One version of a file, whole. Shared by the cache and the responses that
// send it: an entry replaced in the cache lives on until they end.
struct CachedFile {
  platform::BeneathNode node;  // As it was opened: kind File, size, times, version.
  std::unique_ptr<char[]> bytes;
};

// The kept copy of folder/relative when the name, resolved beneath the folder
// on the same terms as the open it was kept from, still gives the same
// version of the same file; else null (and a stale copy is dropped). The
// name is looked at again only when the last look is the recheck interval
// or more before nowMs (steady-clock milliseconds; a clock that went back
// counts as time passed). The terms of the name (folder, whether links may
// leave it) are part of the key. Each thread has its own cache (a worker's
// is its own, so that no lock is taken on the way of a request): at most a
// megabyte a worker.
std::shared_ptr<const CachedFile> FindCachedFile(const char* folder, const char* relative, bool mayLeave,
                                                 int64_t nowMs);

// Keeps file (just opened by OpenBeneath as node at nowMs; its position is
// not used) under the name when it is small and settled, reading it whole;
// the copy, or null when it is not kept. The file stays open and the caller's.
std::shared_ptr<const CachedFile> KeepFile(const char* folder, const char* relative, bool mayLeave,
                                           platform::FileHandle file, const platform::BeneathNode& node,
                                           int64_t nowMs);

// True when folder/relative (on the same terms) was found absent within the
// recheck interval before nowMs: it is answered as not found without a look.
// After that, the name is looked at again.
bool KnownMissing(const char* folder, const char* relative, bool mayLeave, int64_t nowMs);

// Notes that folder/relative was just found absent (BeneathNode::absent), in
// the slot of its name unless that slot holds a kept copy: names that are
// not there, however many a client asks for, never push a kept file out.
void NoteMissing(const char* folder, const char* relative, bool mayLeave, int64_t nowMs);

// Changes (or restores) how long ago a file must have last changed to be
// kept, so that tests can keep files they have just written.
void SetSettledAge(int64_t nanoseconds);

// Changes (or restores) the recheck interval, so that tests can see every
// change at once (0: the name is looked at for every request).
void SetRecheckAfter(int64_t milliseconds);

}  // namespace brimfell
