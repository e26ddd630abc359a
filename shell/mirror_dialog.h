// MirrorDialog (dialog 301): the mirror address, a run's progress and total,
// "Lancer" to start a run and "Fermer"/"Annuler" to close or cancel it.
#pragma once

#include "shell/control_ids.h"
#include "toolkit/controls.h"

namespace brimfell {

// Runs the mirror dialog modally, owned by owner (the main window), and
// returns when it has ended. A run still winding down then goes on unseen.
void ShowMirrorDialog(ui::DialogHandle owner);

// The two halves of ShowMirrorDialog, for hosts that drive the dialog
// themselves (tests): the dialog built but not run, and its modal run,
// after which the dialog is gone, or, while its worker still ends, left to
// that worker, which deletes it.
ui::DialogHandle CreateMirrorDialog(ui::DialogHandle owner);
void RunMirrorDialog(ui::DialogHandle dialog);

// True from "Lancer" until the run's worker has ended; no other run starts
// meanwhile, from this dialog or a later one. User-interface thread only.
bool MirrorWorkerActive();

}  // namespace brimfell
