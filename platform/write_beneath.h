// Writing beneath a folder that others may write to: folders opened and made,
// files examined, created, named, renamed and removed, each relative to a
// folder's descriptor, so that no symbolic link in the folder (anyone who
// may write there can make one) leads a write, a rename or a removal out of
// it. The mirror writes its copy of the site through this alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

using FolderHandle = int;  // An O_PATH descriptor of a folder; the opener's until CloseFolder.
constexpr FolderHandle kInvalidFolder = -1;

// Why a name beneath a folder could not be had.
enum class BeneathFailure {
  None,
  Missing,  // Nothing there, or not a folder where one was needed.
  Outside,  // Only reachable by leaving the folder (a link that leads out, or a loop of links).
  Other,    // No access, no room, or another failure of the file system.
};

// The folder part of relative (before its last "/", "" when it has none)
// and its last component; false when that component is empty or the folder
// part does not fit.
bool SplitFolderAndName(const char* relative, char (&folder)[kMaxPath], const char** name);

// The folder by the name its owner gave (links in that name are the
// owner's, and followed); kInvalidFolder when it is no folder.
FolderHandle OpenFolder(const char* path);
void CloseFolder(FolderHandle folder);

// The folder root/relative, reached without leaving root, by the resolution
// the server's reads use (ResolveBeneathAt in platform/resolve_beneath.h):
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS where the kernel has
// it, else its walk of one component at a time with O_NOFOLLOW; on either
// road a link that stays inside is followed (an absolute one when it names
// root's real path) and one that leads out is refused. relative has "/"
// separators and no ".." component; "" is root itself (a new descriptor).
FolderHandle OpenFolderBeneath(FolderHandle root, const char* relative, BeneathFailure* why = nullptr);
// Makes the last component of relative (mode 0755) in its parent, reached as
// above, unless a folder is there already, and opens it as above.
FolderHandle MakeFolderBeneath(FolderHandle root, const char* relative, BeneathFailure* why = nullptr);

// What the entry name (one component) of folder is itself: a link is a
// link, whatever it points to.
enum class EntryKind { Missing, File, Link, Other };
struct EntryState {
  EntryKind kind = EntryKind::Missing;
  int64_t size = 0;
  FileTime lastWriteTime = 0;
};
EntryState ExamineEntry(FolderHandle folder, const char* name);

// name in folder opened for reading when it is a regular file itself (no
// link followed, no wait on a pipe); kInvalidFile otherwise.
FileHandle OpenEntryForRead(FolderHandle folder, const char* name);
// A new file name in folder, readable and writable, made exclusively (never
// an existing file, never through a link).
FileHandle CreateEntry(FolderHandle folder, const char* name);
// A file with no name yet in folder; kInvalidFile where the file system
// cannot make one (the caller then uses a named one).
FileHandle CreateUnnamedEntry(FolderHandle folder);
// Gives an unnamed file the name name in folder; false when it exists.
bool NameUnnamedEntry(FileHandle file, FolderHandle folder, const char* name);
// Puts from in place of to in one step, both in folder (renameat: a link at
// to is replaced, not followed).
bool RenameEntry(FolderHandle folder, const char* from, const char* to);
// Removes the entry itself (a link, not what it points to); never a folder.
bool DeleteEntry(FolderHandle folder, const char* name);
// The names of folder's entries, "." and ".." left out.
std::vector<std::string> EntryNames(FolderHandle folder);

// Tests take the fallback road with SetBeneathCheck (platform/resolve_beneath.h).

}  // namespace platform
