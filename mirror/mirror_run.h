// MirrorThread: one mirror run, the catalogue, each application's archive
// and, when the archive is new, every file of its list, into the served folder.
#pragma once

#include "ui/controls.h"

namespace brimfell {

// Controls of the mirror dialog that the run writes (the Progression and
// Total fields belong to the conditional download).
constexpr int kMirrorAddressField = 303;
constexpr int kMirrorApplicationField = 310;
constexpr int kMirrorFileField = 313;
constexpr int kMirrorCloseButton = 306;  // "Fermer", "Annuler" during a run.
constexpr int kMirrorStartButton = 307;  // "Lancer".

// Names of the update site's layout, in every application's folder and above.
constexpr char kCatalogueName[] = "lodestan.tsl";
constexpr char kArchiveName[] = "lodestan_tsl.zip";

enum class MirrorOutcome {
  Finished,   // No more applications: "Terminé".
  Cancelled,  // mirrorRunning was found 0: "Annulé".
};

// Runs one mirror run from address into rootFolder on the calling thread,
// the run's own worker. The caller has set mirrorRunning to the run's
// identity; clearing it cancels the run between reads. dialog is the mirror
// dialog whose fields and close button the run writes, or null when only a
// ui::Recorder listens (a run without a window). When it returns the
// internet session is closed, every temporary file removed and
// mirrorRunning is 0; the close button is enabled again last of all.
MirrorOutcome MirrorThread(ui::DialogHandle dialog, const char* address);

}  // namespace brimfell
