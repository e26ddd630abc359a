// POSIX backend of folder enumeration (opendir/readdir, attributes by fstatat).
#include "platform/folders.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {
DIR* Stream(void* dir) { return static_cast<DIR*>(dir); }
}  // namespace

FolderEnumerator::~FolderEnumerator() {
  if (dir_) ::closedir(Stream(dir_));
}

bool FolderEnumerator::Open(const char* folder) {
  if (dir_) ::closedir(Stream(dir_));
  dir_ = ::opendir(folder);
  return dir_ != nullptr;
}

bool FolderEnumerator::Next(FolderEntry* entry) {
  if (!dir_) return false;
  struct dirent* d = ::readdir(Stream(dir_));
  if (!d) return false;
  std::strncpy(entry->name, d->d_name, sizeof entry->name - 1);
  entry->name[sizeof entry->name - 1] = '\0';
  struct stat st;
  if (::fstatat(::dirfd(Stream(dir_)), d->d_name, &st, 0) == 0 ||
      ::fstatat(::dirfd(Stream(dir_)), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->size = st.st_size;
    entry->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  } else {
    entry->isDirectory = d->d_type == DT_DIR;
    entry->size = 0;
    entry->lastWriteTime = 0;
  }
  return true;
}

}  // namespace platform
