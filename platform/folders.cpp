// POSIX backend of folder enumeration: names by readdir, attributes by
// fstatat, whether the entry may be opened from its mode (faccessat where
// the mode refuses). Reading attributes is most of a large folder's cost,
// one system call per entry, so big folders have them read by a few threads
// at once, started once and kept.
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr size_t kEntriesPerReader = 128;  // Below this waking a reader costs more than it saves.
constexpr size_t kMaxReaders = 4;          // Beyond this the file system's locks dominate.

// Who this process is, read once per folder, for what a mode's bits grant.
struct Identity {
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups;  // The supplementary ones.
  void Read() {
    user = ::geteuid();
    group = ::getegid();
    int count = ::getgroups(0, nullptr);
    groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    count = groups.empty() ? 0 : ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
  }
  bool InGroup(gid_t g) const { return g == group || std::find(groups.begin(), groups.end(), g) != groups.end(); }
};

// What the bits of the class this process falls in (owner, group or other,
// as the kernel picks it) grant of wanted (R_OK, X_OK).
bool ModeGrants(const struct stat& st, const Identity& identity, int wanted) {
  mode_t bits = st.st_uid == identity.user    ? st.st_mode >> 6
                : identity.InGroup(st.st_gid) ? st.st_mode >> 3
                                              : st.st_mode;
  int granted = ((bits & S_IROTH) ? R_OK : 0) | ((bits & S_IXOTH) ? X_OK : 0);
  return (granted & wanted) == wanted;
}

// Whether this process may open the entry as a request would. The mode's
// bits settle it where they grant, with no system call (nearly every entry);
// where they refuse, the kernel is asked (faccessat), since a capability or
// an access list may still grant. An access list that refuses what the bits
// grant is not seen: such an entry is listed and answered "not found".
bool MayOpen(int folderFd, const char* name, const struct stat& st, const Identity& identity) {
  int wanted = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
  return ModeGrants(st, identity, wanted) || ::faccessat(folderFd, name, wanted, AT_EACCESS) == 0;
}

bool IsLink(int folderFd, const char* name, unsigned char type) {
  if (type != DT_UNKNOWN) return type == DT_LNK;
  struct stat st;
  return ::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void ReadAttributes(int folderFd, FolderEntry* entry, unsigned char type, const Identity& identity) {
  struct stat st;
  entry->isLink = IsLink(folderFd, entry->name, type);
  bool followed = ::fstatat(folderFd, entry->name, &st, 0) == 0;
  if (followed || ::fstatat(folderFd, entry->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    entry->isDirectory = S_ISDIR(st.st_mode);
    entry->isFile = followed && S_ISREG(st.st_mode);  // A dangling link leads to no file.
    entry->size = st.st_size;
    entry->lastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    if (entry->isFile || (followed && entry->isDirectory))
      entry->mayOpen = MayOpen(folderFd, entry->name, st, identity);
  } else {
    entry->isDirectory = type == DT_DIR;
  }
}

void ReadAttributesOfRange(int folderFd, FolderEntry* entries, const unsigned char* types, size_t begin, size_t end,
                           const Identity& identity) {
  for (size_t i = begin; i < end; ++i) ReadAttributes(folderFd, &entries[i], types[i], identity);
}

// The helpers that read a folder's attributes beside the caller. Starting
// threads for each listing cost a tenth of it; these wait for work instead.
// One enumeration at a time uses them; another meanwhile reads alone.
class AttributeReaders {
public:
  AttributeReaders() {
    for (size_t r = 1; r < kMaxReaders; ++r) helpers_.emplace_back([this] { Serve(); });
  }
  ~AttributeReaders() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
  }

  void ReadAll(int folderFd, std::vector<FolderEntry>& entries, const std::vector<unsigned char>& types,
               const Identity& identity) {
    size_t count = entries.size();
    size_t shares = std::clamp<size_t>(count / kEntriesPerReader, 1, kMaxReaders);
    std::unique_lock<std::mutex> user(user_, std::try_to_lock);
    if (shares == 1 || !user.owns_lock()) {
      ReadAttributesOfRange(folderFd, entries.data(), types.data(), 0, count, identity);
      return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    folderFd_ = folderFd;
    identity_ = &identity;
    entries_ = entries.data();
    types_ = types.data();
    count_ = count;
    shares_ = shares;
    nextShare_ = 0;
    finished_ = 0;
    wake_.notify_all();
    // The caller takes shares too, so that the work ends even while every
    // helper is slow to wake.
    TakeShares(guard);
    done_.wait(guard, [this] { return finished_ == shares_; });
    shares_ = 0;
  }

private:
  void Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || nextShare_ < shares_; });
      if (stopping_) return;
      TakeShares(guard);
    }
  }

  void TakeShares(std::unique_lock<std::mutex>& guard) {
    while (nextShare_ < shares_) {
      size_t share = nextShare_++;
      size_t begin = count_ * share / shares_, end = count_ * (share + 1) / shares_;
      guard.unlock();
      ReadAttributesOfRange(folderFd_, entries_, types_, begin, end, *identity_);
      guard.lock();
      if (++finished_ == shares_) done_.notify_one();
    }
  }

  std::mutex user_;  // Held by the enumeration that uses the helpers.
  std::mutex lock_;  // Guards everything below.
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  bool stopping_ = false;
  int folderFd_ = -1;
  const Identity* identity_ = nullptr;
  FolderEntry* entries_ = nullptr;
  const unsigned char* types_ = nullptr;
  size_t count_ = 0, shares_ = 0, nextShare_ = 0, finished_ = 0;
};

void ReadAllAttributes(int folderFd, std::vector<FolderEntry>& entries, const std::vector<unsigned char>& types) {
  Identity identity;
  identity.Read();
  if (entries.size() < 2 * kEntriesPerReader) {
    ReadAttributesOfRange(folderFd, entries.data(), types.data(), 0, entries.size(), identity);
    return;
  }
  static AttributeReaders readers;  // Started by the first large folder.
  readers.ReadAll(folderFd, entries, types, identity);
}

}  // namespace

bool FolderEnumerator::Open(const char* folder) {
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 && Open(fd);
}

bool FolderEnumerator::Open(FileHandle folderFd) {
  entries_.clear();
  next_ = 0;
  DIR* dir = ::fdopendir(folderFd);
  if (!dir) {
    ::close(folderFd);
    return false;
  }
  types_.clear();
  while (struct dirent* d = ::readdir(dir)) {
    FolderEntry& entry = entries_.emplace_back();
    // Not strncpy: it fills the rest of the 256 bytes with zeros.
    size_t length = std::min(std::strlen(d->d_name), sizeof entry.name - 1);
    std::memcpy(entry.name, d->d_name, length);
    entry.name[length] = '\0';
    types_.push_back(d->d_type);
  }
  ReadAllAttributes(::dirfd(dir), entries_, types_);
  ::closedir(dir);
  return true;
}

void FolderEnumerator::ReleaseMemory() {
  std::vector<FolderEntry>().swap(entries_);
  std::vector<unsigned char>().swap(types_);
  next_ = 0;
}

bool FolderEnumerator::Next(FolderEntry* entry) {
  if (next_ >= entries_.size()) return false;
  *entry = entries_[next_++];
  return true;
}

}  // namespace platform
