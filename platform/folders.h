// Folder enumeration that yields every entry, "." and ".." included, in the
// order the file system gives them.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform {

struct FolderEntry {
  char name[256];            // The entry's name as stored (bytes, UTF-8 on Linux).
  bool isDirectory = false;  // Symbolic links count as what they point to.
  int64_t size = 0;
  FileTime lastWriteTime = 0;
};

class FolderEnumerator {
public:
  FolderEnumerator() = default;
  FolderEnumerator(const FolderEnumerator&) = delete;
  FolderEnumerator& operator=(const FolderEnumerator&) = delete;
  ~FolderEnumerator();

  bool Open(const char* folder);    // False when the folder cannot be read.
  bool Next(FolderEntry* entry);    // False at the end.

private:
  void* dir_ = nullptr;  // The open DIR stream, owned.
};

}  // namespace platform
