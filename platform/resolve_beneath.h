// Names under a folder resolved without leaving it: a symbolic link that
// leads out of the folder resolves to nothing, unless the caller allows it.
// Every name is resolved from the folder's descriptor, never by a path that
// the kernel would follow out of it, so that swapping a folder for a link
// while a name is resolved cannot reach outside.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform {

enum class NodeKind {
  Missing,  // Nothing there, no access, or only reachable by leaving the folder.
  File,     // A regular file.
  Folder,
  Other,  // A named pipe, a socket or a device: nothing that can be served.
};

// What tells one state of a file from another: which file it is (device and
// inode), its size, and when its content and its attributes last changed, to
// the nanosecond the file system keeps.
struct FileVersion {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileVersion&) const = default;
};

struct BeneathNode {
  NodeKind kind = NodeKind::Missing;
  int64_t size = 0;
  FileTime lastWriteTime = 0;
  FileVersion version;  // Of what was opened, for a File.
  // Missing because no entry has the name (or one of its folders), rather
  // than for a refusal, a link that leaves or a failure such as no free
  // descriptor.
  bool absent = false;
};

// What a link inside the folder means while links must stay inside: a
// relative link is followed as the kernel would, component by component, and
// works while it never climbs above the folder; an absolute link works when
// its target names the folder (as configured, or by its real path) and goes
// on beneath it ("/srv/share/docs" inside /srv/share), and the rest of it is
// then resolved from the folder's descriptor too. Any other absolute link,
// and any ".." above the folder, resolves to nothing.

// Opens folder/relative for reading when it is a regular file, without ever
// blocking (a named pipe with no writer would hold the open forever); gives
// kInvalidFile otherwise, with node telling what is there. relative has "/"
// separators and no ".." component; "" and "/" name the folder itself.
// mayLeave lets symbolic links lead anywhere.
FileHandle OpenBeneath(const char* folder, const char* relative, bool mayLeave, BeneathNode* node);

// The folder folder/relative, on the same terms, opened for reading its
// entries; kInvalidFile when that is no folder or cannot be opened.
FileHandle OpenFolderBeneath(const char* folder, const char* relative, bool mayLeave);

// What folder/relative is, on the same terms, without opening it for reading.
NodeKind KindBeneath(const char* folder, const char* relative, bool mayLeave);

// The version of whatever folder/relative names now, resolved on the same
// terms as OpenBeneath (so a name that now leads out of the folder has no
// version); false when nothing is there. For telling whether a file opened by
// OpenBeneath is still the one the name gives.
bool VersionBeneath(const char* folder, const char* relative, bool mayLeave, FileVersion* version);

// The resolution the calls above rest on, for a caller that holds the
// folder's descriptor itself (the mirror's writes): relative, on the terms
// above ("" and "/" the folder itself, ".." never above it), opened with flags
// (O_CLOEXEC added) beneath the folder open at folderFd. An absolute link
// counts when it names the folder by folderPath (its name as configured, or
// null) or by realPath (null: read from the descriptor when a link needs it).
// A descriptor, or -1 with errno as open's: EXDEV for a name that leaves,
// ELOOP for a magic link or more links than one resolution follows.
int ResolveBeneathAt(int folderFd, const char* folderPath, const char* realPath, const char* relative, int flags);

// How names are kept beneath the folder: by the kernel where it can
// (openat2 with RESOLVE_BENEATH), with the walk of our own for absolute links
// and for a walk that a rename disturbed; or by the walk alone, where the
// kernel (before 5.6) or a sandbox refuses openat2. Tests choose the walk to
// cover that road, for the server's reads and the mirror's writes alike.
enum class BeneathCheck { Kernel, Walk };
void SetBeneathCheck(BeneathCheck check);

}  // namespace platform
