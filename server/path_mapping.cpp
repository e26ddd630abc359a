// Request-path decoding, the containment checks and the join with the folder.
#include "server/path_mapping.h"

#include <cstdio>
#include <cstring>

namespace brimfell {

namespace {

// The -1 for a non-digit is what makes PercentDecode keep a stray "%" as text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool PercentDecode(char* path) {
  char* out = path;
  for (const char* in = path; *in;) {
    int high, low;
    // The tests stop at the first failure, so a "%" at the end meets the terminator and in[2] is
    // not read. "%41" gives 4 * 16 + 1 = 65, "A".
    if (in[0] == '%' && (high = HexValue(in[1])) >= 0 && (low = HexValue(in[2])) >= 0) {
      char decoded = static_cast<char>(high * 16 + low);
      if (decoded == '\0') {
        *out = '\0';
        return false;
      }
      *out++ = decoded;
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  return true;
}

void NormalizeRequestPath(char* path) {
  for (char* p = path; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  // Runs after the loop so that two backslashes are caught as "//". An encoded "%2e%2e" passes
  // unless PercentDecode ran first.
  if (std::strstr(path, "..") || std::strstr(path, "//")) path[0] = '\0';
}

MapResult MapRequestPath(const char* rootFolder, const char* path, char (&out)[platform::kMaxPath]) {
  out[0] = '\0';
  if (!rootFolder[0]) return MapResult::NoFolder;
  size_t rootLength = std::strlen(rootFolder);
  bool needsSeparator = path[0] && path[0] != '/' && rootFolder[rootLength - 1] != '/';
  int length = std::snprintf(out, sizeof out, "%s%s%s", rootFolder, needsSeparator ? "/" : "", path);
  // snprintf returns the length the whole name needs, so a length equal to the buffer size already
  // means a lost character.
  if (length < 0 || length >= static_cast<int>(sizeof out)) {
    out[0] = '\0';
    return MapResult::TooLong;
  }
  return MapResult::Mapped;
}

}  // namespace brimfell
