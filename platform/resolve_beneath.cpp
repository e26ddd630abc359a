// Linux backend of resolution beneath a folder: openat2 with RESOLVE_BENEATH
// (Linux 5.6 and later), else, or where an absolute link may still lead back
// inside, the real path of the name checked against the folder's.
#include "platform/resolve_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Cleared once the kernel (or a sandbox) has refused openat2 itself, or by
// SetBeneathCheck.
std::atomic<bool> openat2Works{true};

// Every request names the same folder, and opening and closing it were two of
// the few system calls a request costs; so each thread keeps the descriptor
// of the folder it last named. It is opened again when another folder is
// named, or once it is this old: a folder replaced under the same name (moved
// away, made anew) is served within that time.
constexpr int64_t kHeldFolderMaxAgeMs = 1000;

struct HeldFolder {
  char path[PATH_MAX] = {};
  int fd = -1;
  int64_t openedAt = 0;
  ~HeldFolder() {
    if (fd >= 0) ::close(fd);
  }
};
thread_local HeldFolder heldFolder;

int64_t CoarseMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);  // No system call: the vDSO reads it.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The folder's O_PATH descriptor, owned by the thread's HeldFolder; -1 when
// the folder cannot be opened.
int FolderDescriptor(const char* folder) {
  HeldFolder& held = heldFolder;
  int64_t now = CoarseMilliseconds();
  if (held.fd >= 0 && now - held.openedAt < kHeldFolderMaxAgeMs && std::strcmp(held.path, folder) == 0) return held.fd;
  if (held.fd >= 0) ::close(held.fd);
  held.fd = -1;
  size_t length = std::strlen(folder);
  if (length >= sizeof held.path) return -1;
  held.fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held.fd < 0) return -1;
  std::memcpy(held.path, folder, length + 1);
  held.openedAt = now;
  return held.fd;
}

int OpenAt2Beneath(int folderFd, const char* relative, int flags) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd;
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, folderFd, relative, &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when path is folder itself or lies inside it (both real paths).
bool IsWithin(const char* path, const char* folder) {
  size_t length = std::strlen(folder);
  if (length == 1 && folder[0] == '/') return true;
  return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Every component resolved (realpath), then the result compared with the
// folder's own real path. A link changed between the check and the open can
// slip through; openat2 has no such gap, so this serves only where it fails.
int OpenByCheckedRealPath(const char* folder, const char* relative, int flags) {
  char realFolder[PATH_MAX];
  char joined[PATH_MAX];
  char realName[PATH_MAX];
  if (!::realpath(folder, realFolder)) return -1;
  size_t folderLength = std::strlen(folder);
  if (folderLength + 1 + std::strlen(relative) >= sizeof joined) return -1;
  std::memcpy(joined, folder, folderLength);
  joined[folderLength] = '/';
  std::strcpy(joined + folderLength + 1, relative);
  if (!::realpath(joined, realName) || !IsWithin(realName, realFolder)) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(realName, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenResolved(const char* folder, const char* relative, bool mayLeave, int flags) {
  while (*relative == '/') ++relative;
  if (!*relative) relative = ".";
  int folderFd = FolderDescriptor(folder);
  if (folderFd < 0) return -1;
  int fd = -1;
  bool checkRealPath = !mayLeave;
  if (mayLeave) {
    do {
      fd = ::openat(folderFd, relative, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
  } else if (openat2Works.load(std::memory_order_relaxed)) {
    fd = OpenAt2Beneath(folderFd, relative, flags);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) {
      openat2Works.store(false, std::memory_order_relaxed);
    }
    // EXDEV: the walk would leave the folder, or met an absolute link, which
    // may well point back inside; only the real path tells.
    checkRealPath = fd < 0 && (errno == EXDEV || !openat2Works.load(std::memory_order_relaxed));
  }
  if (fd < 0 && checkRealPath) fd = OpenByCheckedRealPath(folder, relative, flags);
  return fd;
}

FileVersion VersionOfStat(const struct stat& st) {
  constexpr int64_t kNsPerSecond = 1000000000;
  FileVersion version;
  version.device = st.st_dev;
  version.inode = st.st_ino;
  version.size = st.st_size;
  version.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
  version.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
  return version;
}

NodeKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return NodeKind::File;
  if (S_ISDIR(mode)) return NodeKind::Folder;
  return NodeKind::Other;
}

}  // namespace

void SetBeneathCheck(BeneathCheck check) {
  openat2Works.store(check == BeneathCheck::Kernel, std::memory_order_relaxed);
}

FileHandle OpenBeneath(const char* folder, const char* relative, bool mayLeave, BeneathNode* node) {
  *node = BeneathNode{};
  // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer;
  // O_NOCTTY: a terminal in the folder never becomes ours.
  int fd = OpenResolved(folder, relative, mayLeave, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A socket cannot be opened at all (ENXIO); it is no file either way.
    if (errno == ENXIO) node->kind = NodeKind::Other;
    return kInvalidFile;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return kInvalidFile;
  }
  node->kind = KindOfMode(st.st_mode);
  node->size = st.st_size;
  node->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  node->version = VersionOfStat(st);
  if (node->kind != NodeKind::File) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

bool VersionBeneath(const char* folder, const char* relative, FileVersion* version) {
  while (*relative == '/') ++relative;
  if (!*relative) return false;
  int folderFd = FolderDescriptor(folder);
  if (folderFd < 0) return false;
  struct stat st;
  if (::fstatat(folderFd, relative, &st, 0) != 0) return false;
  *version = VersionOfStat(st);
  return true;
}

NodeKind KindBeneath(const char* folder, const char* relative, bool mayLeave) {
  int fd = OpenResolved(folder, relative, mayLeave, O_PATH);
  if (fd < 0) return NodeKind::Missing;
  struct stat st;
  NodeKind kind = ::fstat(fd, &st) == 0 ? KindOfMode(st.st_mode) : NodeKind::Missing;
  ::close(fd);
  return kind;
}

}  // namespace platform
