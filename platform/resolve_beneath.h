// Names under a folder resolved without leaving it: a symbolic link that
// leads out of the folder resolves to nothing, unless the caller allows it.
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
};

// Opens folder/relative for reading when it is a regular file, without ever
// blocking (a named pipe with no writer would hold the open forever); gives
// kInvalidFile otherwise, with node telling what is there. relative has "/"
// separators and no ".." component; "" and "/" name the folder itself.
// mayLeave lets symbolic links lead anywhere.
FileHandle OpenBeneath(const char* folder, const char* relative, bool mayLeave, BeneathNode* node);

// What folder/relative is, on the same terms, without opening it for reading.
NodeKind KindBeneath(const char* folder, const char* relative, bool mayLeave);

// The version of whatever folder/relative names now, links followed wherever
// they lead; false when nothing is there. Only for telling whether a file
// opened by OpenBeneath is still the one the name gives: a name that leads
// elsewhere since has another device or inode.
bool VersionBeneath(const char* folder, const char* relative, FileVersion* version);

// How names are kept beneath the folder: by the kernel where it can
// (openat2), else by checking the real path. Kernels before 5.6 and sandboxes
// that refuse openat2 get the check; tests choose it to cover that road.
enum class BeneathCheck { Kernel, RealPath };
void SetBeneathCheck(BeneathCheck check);

}  // namespace platform
