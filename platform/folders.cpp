// POSIX backend of folder enumeration: names by readdir, attributes by
// fstatat. Reading attributes is most of a large folder's cost, one system
// call per entry, so big folders have them read by a few threads at once.
#include "platform/folders.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace platform {

namespace {

constexpr size_t kEntriesPerReader = 256;  // Below this a thread costs more than it saves.
constexpr size_t kMaxReaders = 4;          // Beyond this the file system's locks dominate.

bool IsLink(int folderFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_LNK;
  struct stat st;
  return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void ReadAttributes(int folderFd, FolderEntry* entry, unsigned char type) {
  struct stat st;
  entry->isLink = IsLink(folderFd, entry->name, type);
  bool followed = ::fstatat(folderFd, entry->name, &st, 0) == 0;
  if (followed || ::fstatat(folderFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->isFile = followed && S_ISREG(st.st_mode);  // A dangling link leads to no file.
    entry->size = st.st_size;
    entry->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  } else {
    entry->isDirectory = type == DT_DIR;
  }
}

void ReadAttributesOfRange(int folderFd, std::vector<FolderEntry>& entries, const std::vector<unsigned char>& types,
                           size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) ReadAttributes(folderFd, &entries[i], types[i]);
}

void ReadAllAttributes(int folderFd, std::vector<FolderEntry>& entries, const std::vector<unsigned char>& types) {
  size_t count = entries.size();
  size_t readers = std::clamp<size_t>(count / kEntriesPerReader, 1, kMaxReaders);
  std::vector<std::thread> helpers;
  for (size_t r = 1; r < readers; ++r) {
    helpers.emplace_back(ReadAttributesOfRange, folderFd, std::ref(entries), std::cref(types), count * r / readers,
                         count * (r + 1) / readers);
  }
  ReadAttributesOfRange(folderFd, entries, types, 0, count / readers);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

bool FolderEnumerator::Open(const char* folder) {
  entries_.clear();
  next_ = 0;
  DIR* dir = ::opendir(folder);
  if (!dir) return false;
  std::vector<unsigned char> types;
  while (struct dirent* d = ::readdir(dir)) {
    FolderEntry& entry = entries_.emplace_back();
    // Not strncpy: it fills the rest of the 256 bytes with zeros.
    size_t length = std::min(std::strlen(d->d_name), sizeof entry.name - 1);
    std::memcpy(entry.name, d->d_name, length);
    entry.name[length] = '\0';
    types.push_back(d->d_type);
  }
  ReadAllAttributes(::dirfd(dir), entries_, types);
  ::closedir(dir);
  return true;
}

bool FolderEnumerator::Next(FolderEntry* entry) {
  if (next_ >= entries_.size()) return false;
  *entry = entries_[next_++];
  return true;
}

}  // namespace platform
