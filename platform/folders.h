// Folder enumeration that yields every entry, "." and ".." included, in the
// order the file system gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace platform {

struct FolderEntry {
  char name[256];            // The entry's name as stored (bytes, UTF-8 on Linux).
  bool isDirectory = false;  // Symbolic links count as what they point to.
  bool isFile = false;       // A regular file, or a link to one: neither is a pipe, socket or device.
  bool isLink = false;       // A symbolic link, whatever it points to (or if nothing).
  // This process may open it as a request would: read a file, read and enter
  // a folder. Granted by the mode's bits of the class the process falls in,
  // else by the kernel (faccessat: capabilities and access lists that grant
  // count). Only asked for files and folders.
  bool mayOpen = false;
  int64_t size = 0;
  FileTime lastWriteTime = 0;
};

class FolderEnumerator {
public:
  FolderEnumerator() = default;
  FolderEnumerator(const FolderEnumerator&) = delete;
  FolderEnumerator& operator=(const FolderEnumerator&) = delete;

  // Reads the whole folder with every entry's attributes; false when the
  // folder cannot be read.
  bool Open(const char* folder);
  // The same for a folder already open for reading (fd, which it takes and
  // closes); attributes are read relative to that descriptor.
  bool Open(FileHandle folderFd);
  bool Next(FolderEntry* entry);  // False at the end.
  // Every entry read by Open, in order, for callers that want no copies.
  const std::vector<FolderEntry>& Entries() const { return entries_; }

  // An enumerator kept for the next folder reuses its memory: allocating
  // and touching it anew was a tenth of a large listing's time.
  size_t KeptBytes() const { return entries_.capacity() * sizeof(FolderEntry); }
  void ReleaseMemory();

private:
  std::vector<FolderEntry> entries_;
  std::vector<unsigned char> types_;  // The entries' d_type, while Open reads attributes.
  size_t next_ = 0;
};

}  // namespace platform
