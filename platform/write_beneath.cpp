// Linux backend of writing beneath a folder: openat2 with RESOLVE_BENEATH
// (Linux 5.6 and later) for the folders, else a component walk with
// O_NOFOLLOW; every file operation an *at call on the folder's descriptor.
#include "platform/write_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Cleared once the kernel (or a sandbox) refuses openat2 itself, or by a test.
std::atomic<bool> byKernel{true};

template <typename Call>
int Retrying(Call call) {
  int result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

BeneathFailure FailureOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return BeneathFailure::Missing;
    case EXDEV:                                  // The walk would leave the folder.
    case ELOOP: return BeneathFailure::Outside;  // A magic link, or a link on the fallback road.
    default: return BeneathFailure::Other;
  }
}

int OpenAt2Folder(int root, const char* relative) {
  struct open_how how = {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return Retrying([&] { return static_cast<int>(::syscall(SYS_openat2, root, relative, &how, sizeof how)); });
}

// One component at a time, none of them a link: slower than the kernel's
// own walk and stricter (a link that stays inside is refused too).
int WalkFolder(int root, const char* relative, BeneathFailure* why) {
  int current = Retrying([&] { return ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (current < 0) {
    *why = FailureOf(errno);
    return -1;
  }
  const char* p = relative;
  char component[256];
  while (*p) {
    const char* end = std::strchr(p, '/');
    size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length >= sizeof component || (length == 2 && p[0] == '.' && p[1] == '.')) {
      ::close(current);
      *why = length >= sizeof component ? BeneathFailure::Other : BeneathFailure::Outside;
      return -1;
    }
    if (length > 0 && !(length == 1 && p[0] == '.')) {
      std::memcpy(component, p, length);
      component[length] = '\0';
      int next = Retrying([&] { return ::openat(current, component, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
      ::close(current);
      if (next < 0) {
        *why = FailureOf(errno);
        return -1;
      }
      struct stat st;
      bool known = ::fstat(next, &st) == 0;
      if (!known || !S_ISDIR(st.st_mode)) {
        *why = known && S_ISLNK(st.st_mode) ? BeneathFailure::Outside : BeneathFailure::Missing;
        ::close(next);
        return -1;
      }
      current = next;
    }
    p += length;
    if (*p == '/') ++p;
  }
  return current;
}

// The folder part of relative (up to its last "/") and its last component.
bool SplitLast(const char* relative, char (&parent)[kMaxPath], const char** last) {
  const char* slash = std::strrchr(relative, '/');
  size_t length = slash ? static_cast<size_t>(slash - relative) : 0;
  if (length >= sizeof parent) return false;
  std::memcpy(parent, relative, length);
  parent[length] = '\0';
  *last = slash ? slash + 1 : relative;
  return true;
}

}  // namespace

void SetWriteBeneathByKernel(bool kernel) { byKernel.store(kernel, std::memory_order_relaxed); }

FolderHandle OpenFolder(const char* path) {
  return Retrying([&] { return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

void CloseFolder(FolderHandle folder) {
  if (folder >= 0) ::close(folder);
}

FolderHandle OpenFolderBeneath(FolderHandle root, const char* relative, BeneathFailure* why) {
  BeneathFailure ignored;
  if (!why) why = &ignored;
  *why = BeneathFailure::None;
  while (*relative == '/') ++relative;
  if (root < 0) {
    *why = BeneathFailure::Other;
    return kInvalidFolder;
  }
  if (byKernel.load(std::memory_order_relaxed)) {
    int fd = OpenAt2Folder(root, *relative ? relative : ".");
    if (fd >= 0) return fd;
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) {
      *why = FailureOf(errno);
      return kInvalidFolder;
    }
    byKernel.store(false, std::memory_order_relaxed);
  }
  return WalkFolder(root, relative, why);
}

FolderHandle MakeFolderBeneath(FolderHandle root, const char* relative, BeneathFailure* why) {
  BeneathFailure ignored;
  if (!why) why = &ignored;
  char parentPath[kMaxPath];
  const char* last = nullptr;
  if (!SplitLast(relative, parentPath, &last) || !*last) {
    *why = BeneathFailure::Other;
    return kInvalidFolder;
  }
  FolderHandle parent = OpenFolderBeneath(root, parentPath, why);
  if (parent < 0) return kInvalidFolder;
  // Most runs find it there already (EEXIST); whatever is there is then
  // opened on the same terms, so a link in its place is refused.
  Retrying([&] { return ::mkdirat(parent, last, 0755); });
  ::close(parent);
  return OpenFolderBeneath(root, relative, why);
}

EntryState ExamineEntry(FolderHandle folder, const char* name) {
  EntryState state;
  struct stat st;
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return state;
  state.kind = S_ISREG(st.st_mode) ? EntryKind::File : S_ISLNK(st.st_mode) ? EntryKind::Link : EntryKind::Other;
  state.size = st.st_size;
  state.lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return state;
}

FileHandle OpenEntryForRead(FolderHandle folder, const char* name) {
  int fd = Retrying([&] { return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return kInvalidFile;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

FileHandle CreateEntry(FolderHandle folder, const char* name) {
  int fd = Retrying(
      [&] { return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644); });
  return fd < 0 ? kInvalidFile : fd;
}

FileHandle CreateUnnamedEntry(FolderHandle folder) {
  int fd = Retrying([&] { return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644); });
  return fd < 0 ? kInvalidFile : fd;
}

bool NameUnnamedEntry(FileHandle file, FolderHandle folder, const char* name) {
  // Linking the descriptor itself spares a walk through /proc, but kernels
  // before 6.10 allow it only to a privileged process (ENOENT otherwise);
  // through /proc it needs no privilege anywhere. Once refused, always /proc.
  static std::atomic<bool> byDescriptor{true};
  bool tried = byDescriptor.load(std::memory_order_relaxed);
  if (tried) {
    if (::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file);
  if (::linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW) != 0) return false;
  if (tried) byDescriptor.store(false, std::memory_order_relaxed);
  return true;
}

bool RenameEntry(FolderHandle folder, const char* from, const char* to) {
  return Retrying([&] { return ::renameat(folder, from, folder, to); }) == 0;
}

bool DeleteEntry(FolderHandle folder, const char* name) {
  return Retrying([&] { return ::unlinkat(folder, name, 0); }) == 0;
}

std::vector<std::string> EntryNames(FolderHandle folder) {
  std::vector<std::string> names;
  int fd = Retrying([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return names;
  DIR* entries = ::fdopendir(fd);
  if (!entries) {
    ::close(fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  return names;
}

}  // namespace platform
