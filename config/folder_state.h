// Whether the served folder can be served: named, there, and readable. What
// is wrong is said in one line ("Dossier introuvable : PATH"), on the status
// line, the tray icon's tip and standard error; the server answers either
// way (404 pages) and serves the folder once it is right.
#pragma once

#include <string>

namespace brimfell {

enum class FolderState {
  Usable,
  Unnamed,     // No folder at all.
  Missing,     // Nothing by that name, or not a folder.
  Unreadable,  // A folder this process may not list or enter.
};

FolderState CheckFolderState(const char* folder);
// The line for a state that is wrong; empty for Usable.
std::string FolderStateText(FolderState state, const char* folder);

}  // namespace brimfell
