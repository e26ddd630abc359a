// Temporary names: exclusive creation (O_EXCL) with owner-only permissions, so
// a name is reserved the moment it is handed out and nobody else can read it.
#include "platform/temp_files.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int kMaxNameAttempts = 65535;  // Every 16-bit number once, as the names allow.

std::atomic<unsigned> nextTempNumber{0};

unsigned SeedNumber() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned>(ts.tv_nsec ^ (getpid() << 8));
}

// The new file's descriptor, its number in *number; -1 on failure.
int CreateNumberedFile(const char* folder, const char* prefix, char (&out)[kMaxPath], unsigned* number) {
  char shortPrefix[4] = {};
  std::strncpy(shortPrefix, prefix, 3);
  const char* separator = (*folder && folder[std::strlen(folder) - 1] != '/') ? "/" : "";
  unsigned expected = 0;
  nextTempNumber.compare_exchange_strong(expected, SeedNumber());
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    *number = nextTempNumber.fetch_add(1) & 0xFFFF;
    if (*number == 0) continue;
    int length = std::snprintf(out, kMaxPath, "%s%s%s%X.TMP", folder, separator, shortPrefix, *number);
    if (length < 0 || length >= kMaxPath) break;
    int fd = ::open(out, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  out[0] = '\0';
  return -1;
}

}  // namespace

bool GetTempFolder(char (&out)[kMaxPath]) {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  size_t length = std::strlen(folder);
  bool needsSeparator = folder[length - 1] != '/';
  if (length + (needsSeparator ? 1 : 0) >= kMaxPath) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, folder, length);
  if (needsSeparator) out[length++] = '/';
  out[length] = '\0';
  return true;
}

unsigned GetTempFileName(const char* folder, const char* prefix, char (&out)[kMaxPath]) {
  unsigned number = 0;
  int fd = CreateNumberedFile(folder, prefix, out, &number);
  if (fd < 0) return 0;
  ::close(fd);
  return number;
}

FileHandle CreateTempFile(const char* folder, const char* prefix, char (&out)[kMaxPath]) {
  unsigned number = 0;
  int fd = CreateNumberedFile(folder, prefix, out, &number);
  return fd < 0 ? kInvalidFile : fd;
}

}  // namespace platform
