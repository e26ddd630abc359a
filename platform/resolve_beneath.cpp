// Linux backend of resolution beneath a folder: openat2 with RESOLVE_BENEATH
// (Linux 5.6 and later) for the common name, and a walk of our own from the
// folder's descriptor, one component at a time with O_NOFOLLOW, for absolute
// links (which the kernel refuses beneath a folder) and where openat2 is
// missing. The server's reads (by folder name, its descriptor held here) and
// the mirror's writes (by a descriptor the mirror holds) both resolve through
// ResolveBeneathAt, so both keep to one set of rules for links. No name is
// ever opened again by a path that follows links.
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
#include <cstdio>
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

// The links one resolution follows at most, as the kernel's own limit: a
// loop of links ends there.
constexpr int kMaxLinksFollowed = 40;
// The folders a walk holds open at once (one per level below the folder); a
// name deeper than this resolves to nothing.
constexpr int kMaxWalkDepth = 256;

struct HeldFolder {
  char path[PATH_MAX] = {};      // As the caller names it.
  char realPath[PATH_MAX] = {};  // What the descriptor was opened on, links resolved ("" if unknown).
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

// The real path of what fd is open on, from the kernel's own record of it.
void RealPathOf(int fd, char (&out)[PATH_MAX]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, out, sizeof out - 1);
  out[n > 0 && out[0] == '/' ? n : 0] = '\0';
}

// The thread's HeldFolder for folder, its descriptor open (O_PATH); null
// when the folder cannot be opened.
const HeldFolder* FolderDescriptor(const char* folder) {
  HeldFolder& held = heldFolder;
  int64_t now = CoarseMilliseconds();
  if (held.fd >= 0 && now - held.openedAt < kHeldFolderMaxAgeMs && std::strcmp(held.path, folder) == 0) return &held;
  if (held.fd >= 0) ::close(held.fd);
  held.fd = -1;
  size_t length = std::strlen(folder);
  if (length >= sizeof held.path) return nullptr;
  held.fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held.fd < 0) return nullptr;
  std::memcpy(held.path, folder, length + 1);
  RealPathOf(held.fd, held.realPath);
  held.openedAt = now;
  return &held;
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

int OpenAtRetrying(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The next component of a path at *p ("" and "." skipped): its start and
// length, *p moved past it; false at the end.
bool NextComponent(const char** p, const char** start, size_t* length) {
  for (;;) {
    while (**p == '/') ++*p;
    if (!**p) return false;
    *start = *p;
    while (**p && **p != '/') ++*p;
    *length = static_cast<size_t>(*p - *start);
    if (!(*length == 1 && **start == '.')) return true;
  }
}

// Where an absolute link's target goes on beneath the folder, when its
// leading components are those of folderPath; else null.
const char* BelowFolder(const char* target, const char* folderPath) {
  if (!*folderPath) return nullptr;
  const char* t = target;
  const char* f = folderPath;
  const char *ts, *fs;
  size_t tn, fn;
  while (NextComponent(&f, &fs, &fn)) {
    if (!NextComponent(&t, &ts, &tn) || tn != fn || std::memcmp(ts, fs, fn) != 0) return nullptr;
  }
  return t;
}

// The walk's own state: the folders it stands in, from the folder resolved
// beneath (never closed here) down, what is left of the name to resolve, and
// the folder's real path once an absolute link has needed it.
struct Walk {
  int folders[kMaxWalkDepth + 1];
  int depth = 0;
  char rest[2 * PATH_MAX];
  char realPath[PATH_MAX];
  ~Walk() {
    while (depth > 0) ::close(folders[depth--]);
  }
  // Puts the target of a link before what is left after the link (which
  // starts with its separator, so a final "/" still asks for a folder).
  bool Splice(const char* target, size_t targetLength, const char* after) {
    size_t afterLength = std::strlen(after);
    if (targetLength + afterLength + 1 > sizeof rest) return false;
    std::memmove(rest + targetLength, after, afterLength + 1);
    std::memcpy(rest, target, targetLength);
    return true;
  }
};

// Fails the walk with errno set.
int WalkFails(int error) {
  errno = error;
  return -1;
}

// Resolves relative beneath the folder open at folderFd one component at a
// time, each opened with O_NOFOLLOW from the descriptor of the folder before
// it, so that a link is only ever read, never followed by the kernel: a
// relative link's target is walked on from where the link is, an absolute
// one's from the folder when it names the folder (BelowFolder, by folderPath
// or realPath; a null realPath is read from the descriptor when first
// needed), and ".." steps back to the folder the walk came from, never above
// the one resolved beneath. The last component is opened with flags. Errors
// as open's; EXDEV for a name that leaves.
int WalkBeneath(int folderFd, const char* folderPath, const char* realPath, const char* relative, int flags) {
  Walk walk;
  walk.folders[0] = folderFd;
  size_t length = std::strlen(relative);
  if (length >= sizeof walk.rest) return WalkFails(ENAMETOOLONG);
  std::memcpy(walk.rest, relative, length + 1);
  int linksFollowed = 0;
  const char* p = walk.rest;
  for (;;) {
    const char* start;
    size_t n;
    int at = walk.folders[walk.depth];
    if (!NextComponent(&p, &start, &n)) return OpenAtRetrying(at, ".", flags);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (walk.depth == 0) return WalkFails(EXDEV);
      ::close(walk.folders[walk.depth--]);
      continue;
    }
    char name[NAME_MAX + 1];
    if (n > NAME_MAX) return WalkFails(ENAMETOOLONG);
    std::memcpy(name, start, n);
    name[n] = '\0';
    const char* after = p;
    while (*after == '/') ++after;
    bool last = *after == '\0';
    // "name/" at the end names a folder, as the kernel reads it.
    int lastFlags = last && after != p ? flags | O_DIRECTORY : flags;
    bool opensLast = last && !(flags & O_PATH);
    int lastError = 0;
    if (opensLast) {
      int fd = OpenAtRetrying(at, name, lastFlags | O_NOFOLLOW);
      // ELOOP: a link, read below; ENOTDIR: a link where a folder was asked.
      if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
      lastError = errno;
    }
    int node = OpenAtRetrying(at, name, O_PATH | O_NOFOLLOW);
    if (node < 0) return -1;
    struct stat st;
    if (::fstat(node, &st) != 0 || (opensLast && !S_ISLNK(st.st_mode))) {
      // No link after all: the open's own refusal stands.
      int error = opensLast ? lastError : errno;
      ::close(node);
      return WalkFails(error);
    }
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t got = ::readlinkat(node, "", target, sizeof target - 1);
      ::close(node);
      if (++linksFollowed > kMaxLinksFollowed) return WalkFails(ELOOP);
      if (got <= 0) return WalkFails(ENOENT);
      target[got] = '\0';
      const char* resolvedTarget = target;
      if (target[0] == '/') {
        const char* below = folderPath ? BelowFolder(target, folderPath) : nullptr;
        if (!below && !realPath) {
          RealPathOf(folderFd, walk.realPath);
          realPath = walk.realPath;
        }
        if (!below) below = BelowFolder(target, realPath);
        if (!below) return WalkFails(EXDEV);
        while (walk.depth > 0) ::close(walk.folders[walk.depth--]);
        resolvedTarget = below;
      }
      if (!walk.Splice(resolvedTarget, std::strlen(resolvedTarget), p)) return WalkFails(ENAMETOOLONG);
      p = walk.rest;
      continue;
    }
    if (last) {
      // Asked for O_PATH: what the walk found is the answer, the link aside.
      if ((lastFlags & O_DIRECTORY) && !S_ISDIR(st.st_mode)) {
        ::close(node);
        return WalkFails(ENOTDIR);
      }
      return node;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(node);
      return WalkFails(ENOTDIR);
    }
    if (walk.depth == kMaxWalkDepth) {
      ::close(node);
      return WalkFails(ENAMETOOLONG);
    }
    walk.folders[++walk.depth] = node;
    p = after;
  }
}

int OpenResolved(const char* folder, const char* relative, bool mayLeave, int flags) {
  const HeldFolder* held = FolderDescriptor(folder);
  if (!held) return -1;
  if (!mayLeave) return ResolveBeneathAt(held->fd, held->path, held->realPath, relative, flags);
  // The owner's choice: links lead wherever they point.
  while (*relative == '/') ++relative;
  return OpenAtRetrying(held->fd, *relative ? relative : ".", flags);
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

int ResolveBeneathAt(int folderFd, const char* folderPath, const char* realPath, const char* relative, int flags) {
  while (*relative == '/') ++relative;
  if (!*relative) relative = ".";
  if (openat2Works.load(std::memory_order_relaxed)) {
    int fd = OpenAt2Beneath(folderFd, relative, flags);
    if (fd >= 0) return fd;
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG) {
      openat2Works.store(false, std::memory_order_relaxed);
    } else if (errno != EXDEV && errno != EAGAIN) {
      return -1;
    }
    // EXDEV: an absolute link, which may lead back inside, or a name that
    // leaves; EAGAIN: a rename met a ".." on the way. The walk tells.
  }
  return WalkBeneath(folderFd, folderPath, realPath, relative, flags);
}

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
    node->absent = errno == ENOENT;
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

FileHandle OpenFolderBeneath(const char* folder, const char* relative, bool mayLeave) {
  int fd = OpenResolved(folder, relative, mayLeave, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  return fd < 0 ? kInvalidFile : fd;
}

// A kept copy is checked at every request for it, so the common names cost
// one system call, as the resolution's own rules allow: a name of one
// component that is no link is resolved without following anything
// (fstatat with AT_SYMLINK_NOFOLLOW from the folder), and with links free to
// lead out the stat follows them as the open did. Any other name (a folder
// on the way, or a link) takes the open's own road: an O_PATH open beneath,
// then fstat and close.
bool VersionBeneath(const char* folder, const char* relative, bool mayLeave, FileVersion* version) {
  while (*relative == '/') ++relative;
  struct stat st;
  if (*relative && (mayLeave || !std::strchr(relative, '/'))) {
    const HeldFolder* held = FolderDescriptor(folder);
    if (!held) return false;
    if (::fstatat(held->fd, relative, &st, mayLeave ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (mayLeave || !S_ISLNK(st.st_mode)) {
      *version = VersionOfStat(st);
      return true;
    }
  }
  int fd = OpenResolved(folder, relative, mayLeave, O_PATH);
  if (fd < 0) return false;
  bool found = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (found) *version = VersionOfStat(st);
  return found;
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
