// Linux backend of writing beneath a folder: the folders resolved beneath
// the root's descriptor as the server's reads are (ResolveBeneathAt: openat2
// with RESOLVE_BENEATH, else the component walk); every file operation an *at
// call on the folder's descriptor.
#include "platform/write_beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/resolve_beneath.h"

namespace platform {

namespace {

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
    case EXDEV:                                  // The name would leave the folder.
    case ELOOP: return BeneathFailure::Outside;  // A magic link, or a loop of links.
    default: return BeneathFailure::Other;
  }
}

}  // namespace

bool SplitFolderAndName(const char* relative, char (&folder)[kMaxPath], const char** name) {
  const char* slash = std::strrchr(relative, '/');
  size_t length = slash ? static_cast<size_t>(slash - relative) : 0;
  if (length >= sizeof folder) return false;
  std::memcpy(folder, relative, length);
  folder[length] = '\0';
  *name = slash ? slash + 1 : relative;
  return **name != '\0';
}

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
  if (root < 0) {
    *why = BeneathFailure::Other;
    return kInvalidFolder;
  }
  // The root is known by its descriptor alone: an absolute link counts when
  // it names the root's real path.
  int fd = ResolveBeneathAt(root, nullptr, nullptr, relative, O_PATH | O_DIRECTORY);
  if (fd < 0) *why = FailureOf(errno);
  return fd;
}

FolderHandle MakeFolderBeneath(FolderHandle root, const char* relative, BeneathFailure* why) {
  BeneathFailure ignored;
  if (!why) why = &ignored;
  char parentPath[kMaxPath];
  const char* last = nullptr;
  if (!SplitFolderAndName(relative, parentPath, &last)) {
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
