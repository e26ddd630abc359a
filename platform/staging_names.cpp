// Recognising the mirror's staging names.
#include "platform/staging_names.h"

#include <cstring>

namespace platform {

namespace {
constexpr char kStagingPrefix[] = ".brm";
constexpr char kStagingSuffix[] = ".part";
constexpr size_t kStagingDigits = 16;  // The staging number, in hexadecimal.

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

bool IsStagingName(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash) name = slash + 1;
  size_t prefix = sizeof kStagingPrefix - 1;
  size_t suffix = sizeof kStagingSuffix - 1;
  if (std::strlen(name) != prefix + kStagingDigits + suffix) return false;
  if (std::memcmp(name, kStagingPrefix, prefix) != 0) return false;
  for (size_t i = 0; i < kStagingDigits; ++i) {
    if (!IsHexDigit(name[prefix + i])) return false;
  }
  return std::memcmp(name + prefix + kStagingDigits, kStagingSuffix, suffix) == 0;
}

}  // namespace platform
