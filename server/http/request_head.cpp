// Request-head scanning: completeness, the method and the header field lookup.
#include "server/http/request_head.h"

#include <algorithm>
#include <cstring>

namespace brimfell {

namespace {

// Empty lines before the request line are skipped; a CR alone at the end may
// be the start of one more.
const char* SkipEmptyLines(const char* from, const char* end) {
  for (;;) {
    if (from < end && *from == '\n') {
      ++from;
    } else if (end - from >= 2 && from[0] == '\r' && from[1] == '\n') {
      from += 2;
    } else {
      return from;
    }
  }
}

const char* FindLineFeed(const char* from, const char* end) {
  const void* found = std::memchr(from, '\n', static_cast<size_t>(end - from));
  return found ? static_cast<const char*>(found) : end;
}

// The end of a line's content: its LF, or the CR just before it.
const char* ContentEnd(const char* line, const char* lineFeed) {
  return lineFeed > line && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
}

// The offset just past the empty line that ends the field lines starting at
// from, or 0 when it is not there yet.
size_t FindHeadEnd(const char* bytes, const char* from, const char* end) {
  while (from < end) {
    const char* lineFeed = FindLineFeed(from, end);
    if (lineFeed == end) return 0;
    if (ContentEnd(from, lineFeed) == from) return static_cast<size_t>(lineFeed + 1 - bytes);
    from = lineFeed + 1;
  }
  return 0;
}

bool SameNameIgnoringCase(const char* text, size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    char b = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (a != b) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

HeadScan ScanRequestHead(const char* bytes, size_t count, bool cutLineWaits) {
  HeadScan scan;
  // Only the bytes a head may hold are looked at; whatever lies past them
  // cannot complete it.
  const char* end = bytes + std::min(count, kMaxRequestHead);
  const char* lineStart = SkipEmptyLines(bytes, end);
  scan.lineStart = static_cast<size_t>(lineStart - bytes);
  bool full = count >= kMaxRequestHead;
  if (lineStart == end || (end - lineStart == 1 && *lineStart == '\r')) {
    scan.state = full ? HeadState::TooLarge : HeadState::Incomplete;
    return scan;
  }
  RequestLine line = SplitRequestLine(lineStart, static_cast<size_t>(end - lineStart));
  scan.hasVersion = line.version != line.versionEnd;
  if (!scan.hasVersion) {
    // A line without a version is the whole request, as soon as it is seen;
    // only a cut one that filled the limit may be longer than what was kept.
    if (line.lineEnd == end && full) {
      scan.state = HeadState::TooLarge;
      return scan;
    }
    const char* past = line.lineEnd;
    if (past < end && *past == '\r') ++past;
    if (past < end && *past == '\n') ++past;
    if (cutLineWaits && (past == line.lineEnd || past[-1] != '\n')) {
      scan.state = full ? HeadState::TooLarge : HeadState::Incomplete;
      return scan;
    }
    scan.state = HeadState::Complete;
    scan.length = static_cast<size_t>(past - bytes);
    return scan;
  }
  const char* lineFeed = FindLineFeed(line.lineEnd, end);
  size_t headEnd = lineFeed == end ? 0 : FindHeadEnd(bytes, lineFeed + 1, end);
  if (headEnd == 0) {
    scan.state = full ? HeadState::TooLarge : HeadState::Incomplete;
    return scan;
  }
  scan.state = HeadState::Complete;
  scan.length = headEnd;
  return scan;
}

RequestMethod ClassifyMethod(const RequestLine& line) {
  size_t length = static_cast<size_t>(line.methodEnd - line.method);
  if (length == 0) return RequestMethod::BadRequest;
  // Method tokens are case-sensitive: "get" is another method, not GET.
  if (length == 3 && std::memcmp(line.method, "GET", 3) == 0) return RequestMethod::Get;
  if (length == 4 && std::memcmp(line.method, "HEAD", 4) == 0) return RequestMethod::Head;
  return RequestMethod::NotAllowed;
}

HeaderField FindHeaderField(const char* bytes, const HeadScan& scan, const char* name) {
  HeaderField field;
  if (scan.state != HeadState::Complete) return field;
  const char* end = bytes + scan.length;
  const char* requestLineFeed = FindLineFeed(bytes + scan.lineStart, end);
  if (requestLineFeed == end) return field;  // A request line alone.
  for (const char* from = requestLineFeed + 1; from < end;) {
    const char* lineFeed = FindLineFeed(from, end);
    const char* contentEnd = ContentEnd(from, lineFeed);
    if (contentEnd == from) break;  // The empty line that ends the head.
    const char* colon = static_cast<const char*>(std::memchr(from, ':', static_cast<size_t>(contentEnd - from)));
    if (colon && SameNameIgnoringCase(from, static_cast<size_t>(colon - from), name)) {
      if (field.presence != FieldPresence::Absent) {
        field.presence = FieldPresence::Repeated;
        return field;
      }
      const char* value = colon + 1;
      while (value < contentEnd && IsBlank(*value)) ++value;
      const char* valueEnd = contentEnd;
      while (valueEnd > value && IsBlank(valueEnd[-1])) --valueEnd;
      field = HeaderField{FieldPresence::Once, value, valueEnd};
    }
    from = lineFeed + 1;
  }
  return field;
}

namespace {

bool IsTokenSeparator(char c) { return c == ',' || IsBlank(c); }

// Whether the comma-separated list holds token (any letter case).
bool ListHasToken(const char* from, const char* end, const char* token) {
  while (from < end) {
    while (from < end && IsTokenSeparator(*from)) ++from;
    const char* tokenEnd = from;
    while (tokenEnd < end && !IsTokenSeparator(*tokenEnd)) ++tokenEnd;
    if (tokenEnd > from && SameNameIgnoringCase(from, static_cast<size_t>(tokenEnd - from), token)) return true;
    from = tokenEnd;
  }
  return false;
}

// Whether any field of that name holds token; every occurrence is looked at.
bool AnyFieldHasToken(const char* bytes, const HeadScan& scan, const char* name, const char* token) {
  const char* end = bytes + scan.length;
  const char* requestLineFeed = FindLineFeed(bytes + scan.lineStart, end);
  if (requestLineFeed == end) return false;
  for (const char* from = requestLineFeed + 1; from < end;) {
    const char* lineFeed = FindLineFeed(from, end);
    const char* contentEnd = ContentEnd(from, lineFeed);
    if (contentEnd == from) break;
    const char* colon = static_cast<const char*>(std::memchr(from, ':', static_cast<size_t>(contentEnd - from)));
    if (colon && SameNameIgnoringCase(from, static_cast<size_t>(colon - from), name) &&
        ListHasToken(colon + 1, contentEnd, token)) {
      return true;
    }
    from = lineFeed + 1;
  }
  return false;
}

// "HTTP/1." then a minor version of 1 or more: the versions whose
// connections persist unless told otherwise.
bool IsPersistentVersion(const RequestLine& line) {
  constexpr char kPrefix[] = "HTTP/1.";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  size_t length = static_cast<size_t>(line.versionEnd - line.version);
  if (length <= kPrefixLength || std::memcmp(line.version, kPrefix, kPrefixLength) != 0) return false;
  bool aboveZero = false;
  for (const char* c = line.version + kPrefixLength; c < line.versionEnd; ++c) {
    if (*c < '0' || *c > '9') return false;
    aboveZero |= *c != '0';
  }
  return aboveZero;
}

}  // namespace

bool RequestAllowsNextRequest(const char* bytes, const HeadScan& scan, const RequestLine& line) {
  if (scan.state != HeadState::Complete || !scan.hasVersion || !IsPersistentVersion(line)) return false;
  if (AnyFieldHasToken(bytes, scan, "Connection", "close")) return false;
  if (FindHeaderField(bytes, scan, "Transfer-Encoding").presence != FieldPresence::Absent) return false;
  HeaderField length = FindHeaderField(bytes, scan, "Content-Length");
  if (length.presence == FieldPresence::Repeated) return false;
  return length.presence == FieldPresence::Absent || (length.valueEnd - length.value == 1 && *length.value == '0');
}

void RequestHeadBuffer::Consume(size_t count) {
  count = std::min(count, size_);
  std::memmove(bytes_, bytes_ + count, size_ - count);
  size_ -= count;
}

HeadScan RequestHeadBuffer::Append(const char* bytes, size_t count) {
  size_t kept = std::min(count, kMaxRequestHead - size_);
  std::memcpy(bytes_ + size_, bytes, kept);
  size_ += kept;
  // Rescanning from the start is cheap next to a receive and keeps no state
  // between receives; a head that did not fit fills the buffer, which the
  // scan reads as too large unless a complete head lies within it.
  return ScanRequestHead(bytes_, size_);
}

}  // namespace brimfell
