// One file of the update site brought into the mirror, only when the site's
// copy is newer than the local one, with its progress in the mirror dialog.
#pragma once

#include "mirror/http_client.h"
#include "mirror/mirror_report.h"
#include "platform/write_beneath.h"

namespace brimfell {

// The two fields show at most one new text per interval: ten a second is as
// fast as anyone reads a changing number, while a repaint for every text of
// a run of small files would cost more than their transfer. A text that comes
// sooner is held and shown with the next one after the interval, as soon as
// a wait for the server lasts the interval, before a message box, or by
// FlushMirrorTexts.
constexpr int kMirrorTextIntervalMs = 100;
// 0 shows every text as it comes (tests, logs).
void SetMirrorTextInterval(int milliseconds);
// Shows the texts still held for report. The mirror run calls it when it
// ends, before its own closing texts, so the Total field ends exact.
void FlushMirrorTexts(MirrorReport* report);

// Bytes of free space that a download never writes into: an endless body
// stops there, leaving room for everything else on the served folder's disk
// (the system's own logs, the server's generated pages).
constexpr int64_t kFreeSpaceReserve = 64LL * 1024 * 1024;
// 0 turns the reserve off; tests set a reserve near the disk's free space.
void SetFreeSpaceReserve(int64_t bytes);
// How the free space of the disk a file is on is read: platform::FreeBytesOf
// unless a test gives another (so that a case does not depend on what else
// the disk holds); null gives platform::FreeBytesOf again.
using FreeSpaceReader = int64_t (*)(platform::FileHandle file);
void SetFreeSpaceReader(FreeSpaceReader reader);

// Reasons of the failures that come from the mirror's folder, not the site.
constexpr char kWriteFailedReason[] = "écriture impossible";
// The file's folder is only reachable through a link that leads out of the
// mirror's folder: nothing is fetched, written or removed for it.
constexpr char kOutsideFolderReason[] = "dossier hors du dossier miroir";

enum class DownloadOutcome {
  Stored,     // A new copy is in place, or held (DownloadOptions::hold).
  NotNewer,   // 304, or a Last-Modified not later than the copy's: the copy untouched.
  Gone,       // 404 or 410: the site no longer offers it; a copy there was removed.
  Failed,     // Told to the report as a failure; a copy there is kept as it was.
  Cancelled,  // mirrorRunning was cleared; a copy there is kept, nothing told.
};

// A whole body, dated, that is not in place yet: the caller reads it (File)
// and then puts it in place or lets it go (Drop, or the destructor), the copy
// in place staying as it was. The mirror holds an application's archive so
// until every file of its list has been brought up to date.
class HeldCopy {
public:
  HeldCopy() = default;
  ~HeldCopy() { Drop(); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;

  bool Holding() const { return file_ != platform::kInvalidFile; }
  platform::FileHandle File() const { return file_; }  // Open for reading; its position is the caller's.
  // Replaces the copy in place with it, counts its bytes into the total and
  // tells the report it was stored; false (a failure told) when it cannot.
  bool PutInPlace(MirrorReport* report);
  void Drop();

private:
  friend struct HeldCopyAccess;
  platform::FolderHandle folder_ = platform::kInvalidFolder;  // Owned while holding.
  platform::FileHandle file_ = platform::kInvalidFile;
  bool unnamed_ = false;
  char stageName_[platform::kMaxPath] = {};  // Unless unnamed.
  char name_[platform::kMaxPath] = {};       // In folder_.
  char relative_[platform::kMaxPath] = {};   // Below the mirror's folder, for the report.
  char url_[platform::kMaxPath] = {};
  bool dated_ = false;
  platform::FileTime remoteTime_ = 0;
  int64_t bytes_ = 0;
};

struct DownloadOptions {
  // A body longer than this, announced or received, fails and nothing of it
  // is kept; -1: only the free-space reserve bounds it.
  int64_t maxBytes = -1;
  // false: a 404 or 410 is a refusal like any other, and keeps the copy.
  bool removeWhenGone = true;
  // When set, a body that arrived whole is left here instead of put in place.
  HeldCopy* hold = nullptr;
};

// Fetches url into root/relative when the answer is 200 and its
// Last-Modified is later than the local copy's last-write time (an answer
// without a readable Last-Modified is always fetched); a copy's time goes
// out as If-Modified-Since, and a 304 leaves it untouched. The folder of
// relative is opened beneath root, never through a link that leads out of
// it, and the copy there is examined, staged, renamed and removed by that
// folder's descriptor: a link in the copy's place is replaced, never
// followed. The body goes to a hidden file in that folder that replaces the
// copy only once complete and dated, so a failed or cancelled transfer
// leaves the previous copy as it was. 404 and 410 remove the copy (unless
// options say otherwise); any other refusal keeps it and is a failure. A
// cancel (mirrorRunning 0) stops it within kCancelCheckMs, whatever it waits
// for. A copy stored adds its bytes to mirrorTotalBytes. report hears of every file stored or removed (its path below
// root) and of every failure but a cancel. Runs on the mirror's worker (or one of its downloaders); report may be null.
DownloadOutcome DownloadIfNewer(MirrorReport* report, InternetHandle internet, const char* url,
                                platform::FolderHandle root, const char* relative,
                                const DownloadOptions& options = DownloadOptions());

}  // namespace brimfell
