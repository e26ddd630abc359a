// Building the mirror's URLs and local paths in place, percent-encoding what
// a URL path cannot carry, and refusing names that would leave their folder.
#include "mirror/site_paths.h"

#include <cstring>

namespace brimfell {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Unreserved characters, sub-delimiters, ":" and "@" stand in a URL path as
// they are; everything else is written %XX.
bool StandsInUrlPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("-._~!$&'()*+,;=:@", c) != nullptr && c != '\0';
}

// Appends text at *length; false when it would not fit with the terminator.
bool Append(char (&out)[platform::kMaxPath], int* length, const char* text, size_t count) {
  if (static_cast<size_t>(*length) + count >= sizeof out) return false;
  std::memcpy(out + *length, text, count);
  *length += static_cast<int>(count);
  out[*length] = '\0';
  return true;
}

bool AppendUrlName(char (&out)[platform::kMaxPath], int* length, const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsSeparator(*p)) {
      if (!Append(out, length, "/", 1)) return false;
    } else if (StandsInUrlPath(c)) {
      if (!Append(out, length, p, 1)) return false;
    } else {
      char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      if (!Append(out, length, escaped, 3)) return false;
    }
  }
  return true;
}

bool AppendLocalName(char (&out)[platform::kMaxPath], int* length, const char* name) {
  for (const char* p = name; *p; ++p) {
    if (!Append(out, length, IsSeparator(*p) ? "/" : p, 1)) return false;
  }
  return true;
}

}  // namespace

bool IsContainedName(const char* name) {
  if (!name[0] || IsSeparator(name[0])) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

bool SitePaths::SetBase(const char* address, const char* rootFolder) {
  baseUrlLength_ = baseLocalLength_ = -1;
  applicationUrlLength_ = applicationLocalLength_ = -1;
  int urlLength = 0;
  int localLength = 0;
  // An empty folder would put the mirror at the top of the file system.
  if (!rootFolder[0]) return false;
  if (!Append(url_, &urlLength, address, std::strlen(address)) ||
      !Append(local_, &localLength, rootFolder, std::strlen(rootFolder))) {
    return false;
  }
  baseUrlLength_ = urlLength;
  baseLocalLength_ = localLength;
  return true;
}

bool SitePaths::SetAt(int urlMark, int localMark, const char* name) {
  if (urlMark < 0 || localMark < 0) return false;
  int urlLength = urlMark;
  int localLength = localMark;
  return Append(url_, &urlLength, "/", 1) && AppendUrlName(url_, &urlLength, name) &&
         Append(local_, &localLength, "/", 1) && AppendLocalName(local_, &localLength, name);
}

const char* SitePaths::Relative() const {
  if (baseLocalLength_ < 0 || static_cast<int>(std::strlen(local_)) <= baseLocalLength_) return "";
  return local_ + baseLocalLength_ + 1;
}

bool SitePaths::SetTopItem(const char* name) { return SetAt(baseUrlLength_, baseLocalLength_, name); }

bool SitePaths::SetApplication(const char* path) {
  applicationUrlLength_ = applicationLocalLength_ = -1;
  if (!SetAt(baseUrlLength_, baseLocalLength_, path)) return false;
  applicationUrlLength_ = static_cast<int>(std::strlen(url_));
  applicationLocalLength_ = static_cast<int>(std::strlen(local_));
  return true;
}

bool SitePaths::SetApplicationItem(const char* name) {
  return SetAt(applicationUrlLength_, applicationLocalLength_, name);
}

}  // namespace brimfell
