// Request-path decoding, the containment checks and the join with the folder.
#include "server/http/path_mapping.h"

#include <cstring>

namespace brimfell {

namespace {

// The -1 for a non-hex character lets callers test for a digit with ">= 0", since 0 is a real
// value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when some "/"-separated component of the path is exactly "..".
bool HasParentComponent(const char* path) {
  // A last component without a "/" after it is still compared before the loop ends, so "a/.." is
  // caught, while "..." has length 3 and passes.
  for (const char* component = path;;) {
    const char* end = std::strchr(component, '/');
    size_t length = end ? static_cast<size_t>(end - component) : std::strlen(component);
    if (length == 2 && component[0] == '.' && component[1] == '.') return true;
    if (!end) return false;
    component = end + 1;
  }
}

bool IsUnreservedInUrl(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

bool PercentDecode(char* path) {
  // Decoding in place works because out never gets ahead of in: each step writes one byte for the
  // one or three it reads.
  char* out = path;
  for (const char* in = path; *in;) {
    int high, low;
    // The tests run left to right, so a "%" at the very end stops at the terminator in in[1], and
    // in[2] is not read. "%2F" gives 2 * 16 + 15 = 47, a "/". A decoded byte is not looked at
    // again: "%252e" becomes "%2e".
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
  // Backslashes are turned first, so that "a\..\b" shows its ".." here. Escapes must already be
  // decoded, or "%2e%2e" would pass. An emptied path maps to the root folder itself.
  if (HasParentComponent(path) || std::strstr(path, "//")) path[0] = '\0';
}

bool PercentEncode(const char* text, char* out, size_t capacity) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  size_t used = 0;
  auto p = reinterpret_cast<const unsigned char*>(text);
  // Each step keeps room for a full escape and the terminator, even when the byte needs only one:
  // "ab" takes a capacity of 5.
  for (; *p && used + 3 < capacity; ++p) {
    if (IsUnreservedInUrl(*p) || *p == '/') {
      out[used++] = static_cast<char>(*p);
    } else {
      out[used++] = '%';
      out[used++] = kHexDigits[*p >> 4];
      out[used++] = kHexDigits[*p & 0x0F];
    }
  }
  if (capacity > 0) out[used] = '\0';
  return *p == '\0' && capacity > 0;
}

bool FolderLocation(const char* path, char* out, size_t capacity) {
  if (capacity < 3) return false;
  size_t used = 0;
  if (path[0] != '/') out[used++] = '/';
  // The byte held back takes the terminator once "/" has overwritten the one PercentEncode wrote.
  // With capacity at least 3, the subtraction cannot wrap.
  if (!PercentEncode(path, out + used, capacity - used - 1)) return false;
  used += std::strlen(out + used);
  out[used++] = '/';
  out[used] = '\0';
  return true;
}

MapResult MapRequestPath(const char* rootFolder, const char* path, char (&out)[platform::kMaxPath]) {
  out[0] = '\0';
  if (!rootFolder[0]) return MapResult::NoFolder;
  size_t rootLength = std::strlen(rootFolder);
  // Reading rootFolder[rootLength - 1] relies on the empty root having returned above.
  bool needsSeparator = path[0] && path[0] != '/' && rootFolder[rootLength - 1] != '/';
  size_t pathLength = std::strlen(path);
  // Equality is too long as well, since the terminator needs a byte.
  if (rootLength + (needsSeparator ? 1 : 0) + pathLength >= sizeof out) return MapResult::TooLong;
  // Joined by hand: this runs for every request, and snprintf costs more
  // than the rest of the mapping.
  std::memcpy(out, rootFolder, rootLength);
  if (needsSeparator) out[rootLength++] = '/';
  std::memcpy(out + rootLength, path, pathLength + 1);
  return MapResult::Mapped;
}

}  // namespace brimfell
