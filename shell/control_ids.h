// The numbers of the application's dialogs and of the controls in them, as
// their templates (resources/dialogs/*.dlg) give them.
#pragma once

namespace brimfell {

// The main window.
constexpr int kMainDialogId = 201;
constexpr int kChooseFolderButton = 13;  // "...".
constexpr int kAddressField = 216;
constexpr int kFolderField = 218;  // "Répertoire Source".
constexpr int kStatusLine = 219;
constexpr int kPortField = 227;
constexpr int kAddressCaption = 232;
constexpr int kConnectionList = 233;  // The connection monitor.
constexpr int kQuitButton = 234;
constexpr int kAboutButton = 235;
constexpr int kContactLabel = 236;
constexpr int kMirrorButton = 237;  // "Mise à jour mirror".
constexpr int kVersionLabel = 238;

// The mirror dialog.
constexpr int kMirrorDialogId = 301;
constexpr int kMirrorAddressField = 303;
constexpr int kMirrorProgressField = 305;  // "Progression".
constexpr int kMirrorCloseButton = 306;    // "Fermer", "Annuler" during a run.
constexpr int kMirrorStartButton = 307;    // "Lancer".
constexpr int kMirrorApplicationField = 310;
constexpr int kMirrorFileField = 313;
constexpr int kMirrorTotalField = 315;  // "Total".

// The new-folder dialog.
constexpr int kNewFolderDialogId = 308;
constexpr int kNewFolderPathField = 202;
constexpr int kCreateButton = 309;
constexpr int kNewFolderCancelButton = 306;

}  // namespace brimfell
