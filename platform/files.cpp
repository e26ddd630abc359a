// POSIX backend of the file services.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

// Thin calls over POSIX descriptors and paths that report failure as -1 or false and leave the
// cause in errno. The two path openers share OpenRegular, which marks descriptors close-on-exec
// and turns folders away. Times cross between timespec and 100 ns ticks here: GetFileAttributes
// converts on the way out, SetFileTimes on the way in. Nothing is remembered between calls, so
// whoever receives a handle has to close it.
FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // Negative seconds wrap as unsigned and the sum wraps back: -1 gives the epoch constant less
  // 10000000.
  return kUnixEpochAsFileTime + static_cast<uint64_t>(seconds) * static_cast<uint64_t>(kTicksPerSecond) +
         static_cast<uint64_t>(nanoseconds / 100);
}

int64_t UnixFromFileTime(FileTime time) {
  int64_t ticks = static_cast<int64_t>(time) - static_cast<int64_t>(kUnixEpochAsFileTime);
  // Division truncates toward zero, so a negative remainder takes one more off: -1 tick gives 0 -
  // 1 = -1, not 0.
  return ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0);
}

namespace {

// size is written only when a read-only open succeeds; an open for writing returns before reaching
// it.
FileHandle OpenRegular(const char* path, int flags, int64_t* size = nullptr) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kInvalidFile;
  // Opening a folder for writing fails by itself (EISDIR); only a read-only
  // open needs the check.
  if (flags & (O_RDWR | O_WRONLY)) return fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  if (size) *size = st.st_size;
  return fd;
}

FileTime FileTimeFromTimespec(const struct timespec& ts) { return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

struct timespec TimespecFromFileTime(FileTime time) {
  int64_t ticks = static_cast<int64_t>(time) - static_cast<int64_t>(kUnixEpochAsFileTime);
  int64_t seconds = UnixFromFileTime(time);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  // Since seconds is rounded down, the remainder is never negative, as futimens requires: -1 tick
  // becomes second -1 and 9999999 * 100 = 999999900 ns.
  ts.tv_nsec = static_cast<long>((ticks - seconds * kTicksPerSecond) * 100);
  return ts;
}

}  // namespace

FileHandle OpenExistingForRead(const char* path, int64_t* size) { return OpenRegular(path, O_RDONLY, size); }
FileHandle OpenAlways(const char* path) { return OpenRegular(path, O_RDWR | O_CREAT); }

int64_t ReadFile(FileHandle file, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::read(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t ReadFileAt(FileHandle file, void* buffer, size_t count, int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(file, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t WriteFile(FileHandle file, const void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::write(file, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(FileHandle file, const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    int64_t n = WriteFile(file, p, count);
    // A write of 0 bytes counts as failure too, or the loop might never end. Bytes written before
    // a failure stay in the file.
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from) {
  int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(file, offset, whence);
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return -1;
  return st.st_size;
}

// Not repeated on EINTR: Linux has freed the descriptor by then, and a second close could hit one
// that another thread just opened.
bool CloseFile(FileHandle file) { return file >= 0 && ::close(file) == 0; }

bool DeleteFile(const char* path) { return ::unlink(path) == 0; }

int64_t FreeBytesOf(FileHandle file) {
  struct statvfs fs;
  if (::fstatvfs(file, &fs) != 0) return -1;
  // f_bavail leaves out blocks reserved for root, and is counted in units of f_frsize, not
  // f_bsize.
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

bool TryLockFile(FileHandle file) {
  int result;
  do {
    // The lock is advisory and belongs to the open file description, so duplicated descriptors
    // share it until the last one closes.
    result = ::flock(file, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

FileHandle CreateUnnamedFile(const char* folder) {
  int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidFile : fd;
}

bool CreateDirectory(const char* path) { return ::mkdir(path, 0755) == 0; }

bool IsFolder(const char* path) {
  FileAttributes attributes;
  return GetFileAttributes(path, &attributes) && attributes.isDirectory;
}

bool GetFileAttributes(const char* path, FileAttributes* attributes) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  attributes->isDirectory = S_ISDIR(st.st_mode);
  attributes->size = st.st_size;
  attributes->lastWriteTime = FileTimeFromTimespec(st.st_mtim);
  return true;
}

bool SetFileTimes(FileHandle file, FileTime lastAccess, FileTime lastWrite) {
  struct timespec times[2] = {TimespecFromFileTime(lastAccess), TimespecFromFileTime(lastWrite)};
  return ::futimens(file, times) == 0;
}

bool CopyPath(char (&out)[kMaxPath], const char* text) {
  size_t length = std::strlen(text);
  // 259 bytes fit and 260 do not, as the terminator needs the last place.
  if (length >= kMaxPath) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text, length + 1);
  return true;
}

}  // namespace platform
