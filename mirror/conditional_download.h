// One file of the update site brought into the mirror, only when the site's
// copy is newer than the local one, with its progress in the mirror dialog.
#pragma once

#include "mirror/http_client.h"
#include "mirror/mirror_report.h"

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

// Fetches url into localPath when the answer is 200 and its Last-Modified is
// later than the local file's last-write time (an answer without a readable
// Last-Modified is always fetched). The body goes to a hidden file beside
// localPath that replaces it only once complete and dated, so a failed or
// cancelled transfer leaves the previous copy as it was. Any other status
// removes the local copy. A cancel (mirrorRunning 0) stops it within
// kCancelCheckMs, whatever it waits for. 1 when a new copy was stored (its
// bytes then added to mirrorTotalBytes), else 0; answerStatus, when given,
// receives the answer's status (0 when none came or none was asked for).
// report hears of every file stored or removed and of every failure but a
// cancel. Runs on the mirror's worker; report may be null.
int DownloadIfNewer(MirrorReport* report, InternetHandle internet, const char* url, const char* localPath,
                    int* answerStatus = nullptr);

}  // namespace brimfell
