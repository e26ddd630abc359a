// The staging-name rule.
#include "platform/staging_names.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Formatting and recognition build on the same header constants, so a name written by one is
// accepted by the other; upper-case digits are refused.
bool IsLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool IsStagingName(const char* name) {
  if (!name) return false;
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  if (std::strlen(name) != kStagingNameLength) return false;
  const size_t prefix = sizeof kStagingPrefix - 1;
  // The exact length check above keeps this read and the digit reads below inside the string.
  if (std::memcmp(name, kStagingPrefix, prefix) != 0) return false;
  for (size_t i = 0; i < kStagingDigits; ++i) {
    if (!IsLowerHexDigit(name[prefix + i])) return false;
  }
  return std::strcmp(name + prefix + kStagingDigits, kStagingSuffix) == 0;
}

bool FormatStagingName(char* out, size_t size, uint64_t number) {
  int length =
      std::snprintf(out, size, "%s%016llx%s", kStagingPrefix, static_cast<unsigned long long>(number), kStagingSuffix);
  // snprintf returns the full length even when it cuts: 4 + 16 + 5 = 25, so size must be at least
  // 26.
  return length == static_cast<int>(kStagingNameLength) && static_cast<size_t>(length) < size;
}

}  // namespace platform
