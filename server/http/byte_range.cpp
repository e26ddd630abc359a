// Range parsing: one range set with a single range in it is honoured; the
// whole file is the answer to everything else, as HTTP allows.
#include "server/http/byte_range.h"

#include <cstdint>
#include <limits>

namespace brimfell {

namespace {

constexpr int64_t kNoPosition = -1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The unit name is case-insensitive.
bool ReadUnit(const char** at, const char* end) {
  static constexpr char kUnit[] = "bytes=";
  const char* p = *at;
  for (const char* u = kUnit; *u; ++u, ++p) {
    if (p == end) return false;
    char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    if (c != *u) return false;
  }
  *at = p;
  return true;
}

// Decimal digits, at least one; a number past what 64 bits hold stays at the
// largest, which any real file lies below.
int64_t ReadPosition(const char** at, const char* end) {
  const char* p = *at;
  if (p == end || !IsDigit(*p)) return kNoPosition;
  int64_t value = 0;
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  for (; p < end && IsDigit(*p); ++p) {
    int digit = *p - '0';
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  *at = p;
  return value;
}

// One member of the range set, spanning exactly [from, end).
ByteRange ReadOneRange(const char* from, const char* end, int64_t fileSize) {
  ByteRange whole;
  const char* at = from;
  int64_t first = ReadPosition(&at, end);
  if (at == end || *at != '-') return whole;
  ++at;
  int64_t last = ReadPosition(&at, end);
  if (at != end) return whole;
  if (first == kNoPosition) {
    // "-n": the last n bytes; no byte at all cannot be served.
    if (last == kNoPosition) return whole;
    if (last == 0 || fileSize == 0) return ByteRange{RangeKind::Unsatisfiable, 0, -1};
    return ByteRange{RangeKind::Partial, last >= fileSize ? 0 : fileSize - last, fileSize - 1};
  }
  if (last != kNoPosition && last < first) return whole;  // Malformed, not unsatisfiable.
  if (first >= fileSize) return ByteRange{RangeKind::Unsatisfiable, 0, -1};
  if (last == kNoPosition || last >= fileSize) last = fileSize - 1;
  return ByteRange{RangeKind::Partial, first, last};
}

}  // namespace

ByteRange ParseByteRange(const char* value, const char* valueEnd, int64_t fileSize) {
  ByteRange whole;
  if (!value || !ReadUnit(&value, valueEnd)) return whole;
  // The range set is a list: empty members and blanks around commas count
  // for nothing; a second real member means several ranges.
  const char* only = nullptr;
  const char* onlyEnd = nullptr;
  for (const char* at = value; at <= valueEnd;) {
    const char* member = at;
    while (at < valueEnd && *at != ',') ++at;
    const char* memberEnd = at;
    while (member < memberEnd && IsBlank(*member)) ++member;
    while (memberEnd > member && IsBlank(memberEnd[-1])) --memberEnd;
    if (member < memberEnd) {
      if (only) return whole;
      only = member;
      onlyEnd = memberEnd;
    }
    if (at == valueEnd) break;
    ++at;
  }
  if (!only) return whole;
  return ReadOneRange(only, onlyEnd, fileSize);
}

}  // namespace brimfell
