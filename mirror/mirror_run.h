// MirrorThread: one mirror run, the catalogue, each application's archive
// and, when the archive is new, every file of its list (when it is not, the
// listed files missing on disk), into the served folder.
#pragma once

#include <cstdint>

#include "archive/zip_extract.h"
#include "mirror/mirror_report.h"

namespace brimfell {

// Names of the update site's layout, in every application's folder and above.
constexpr char kCatalogueName[] = "lodestan.tsl";
constexpr char kArchiveName[] = "lodestan_tsl.zip";

// The catalogue is INI text of a few hundred bytes per application: 4 MiB
// holds over ten thousand at their longest, and bounds what an endless
// answer can make us write and read into memory.
constexpr int64_t kMaxCatalogueSize = 4LL * 1024 * 1024;
// An archive carries a file list of at most kMaxFileListSize once extracted;
// stored uncompressed and framed it is a little longer: twice that bounds any
// real archive.
constexpr int64_t kMaxArchiveSize = 2LL * kMaxFileListSize;

enum class MirrorOutcome {
  Finished,   // No more applications: "Terminé".
  Cancelled,  // mirrorRunning was found 0: "Annulé".
};

// Runs one mirror run from address into rootFolder on the calling thread,
// the run's own worker. The caller has set mirrorRunning to the run's
// identity; clearing it cancels the run between reads. report receives the
// run's texts and boxes (the mirror dialog, or the run without a window; null
// for none). When it returns the
// internet session is closed, every temporary file removed and
// mirrorRunning is 0; the close button is enabled again last of all.
MirrorOutcome MirrorThread(MirrorReport* report, const char* address);

}  // namespace brimfell
