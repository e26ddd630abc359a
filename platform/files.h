// Files: open, read, write, seek, size, attributes, times and deletion, each a
// thin wrapper named after the kernel service it stands for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;  // No file, or no response in progress.

constexpr int kMaxPath = 260;  // Path buffers hold 259 bytes and a terminator.

// Times are counts of 100 ns since 1601-01-01 UTC, so that they order and
// compare the same way as the time stamps of the update site's format.
using FileTime = uint64_t;
constexpr FileTime kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr int64_t kTicksPerSecond = 10000000;  // 100 ns ticks.
FileTime FileTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
int64_t UnixFromFileTime(FileTime time);  // Whole seconds, rounded down (before 1970 too).

// Opens an existing file for reading, and gives its size when asked;
// kInvalidFile when it is missing, is a folder, or cannot be opened.
FileHandle OpenExistingForRead(const char* path, int64_t* size = nullptr);
// Opens for reading and writing, creating it only when missing.
FileHandle OpenAlways(const char* path);

// Bytes read or written, or -1 on failure. A read of 0 is the end of file.
int64_t ReadFile(FileHandle file, void* buffer, size_t count);
int64_t WriteFile(FileHandle file, const void* buffer, size_t count);
// A read at offset that leaves the file position where it was (pread).
int64_t ReadFileAt(FileHandle file, void* buffer, size_t count, int64_t offset);
// Writes all bytes, retrying short writes; false on failure.
bool WriteAll(FileHandle file, const void* buffer, size_t count);

enum class SeekFrom { Begin, Current, End };
// The new position, or -1.
int64_t SeekFile(FileHandle file, int64_t offset, SeekFrom from);
int64_t FileSize(FileHandle file);  // -1 on failure.
bool CloseFile(FileHandle file);

bool DeleteFile(const char* path);

// A file with no name in folder, readable and writable; kInvalidFile where
// the file system cannot make one.
FileHandle CreateUnnamedFile(const char* folder);
// Bytes an unprivileged writer may still add to the file system that holds
// file; -1 when it cannot be told.
int64_t FreeBytesOf(FileHandle file);
// Takes the whole file for this open file, without waiting, until it is
// closed; false while another open of it holds it (in any process).
bool TryLockFile(FileHandle file);

bool CreateDirectory(const char* path);  // Only the last component; mode 0755.

struct FileAttributes {
  bool isDirectory = false;
  int64_t size = 0;
  FileTime lastWriteTime = 0;
};
// False when the path's attributes cannot be read (missing, no access).
bool GetFileAttributes(const char* path, FileAttributes* attributes);
bool IsFolder(const char* path);  // False also when nothing is there.
bool SetFileTimes(FileHandle file, FileTime lastAccess, FileTime lastWrite);

// Copies at most kMaxPath - 1 bytes of text plus a terminator; false when the
// text did not fit (the buffer then holds nothing useful).
bool CopyPath(char (&out)[kMaxPath], const char* text);

}  // namespace platform
