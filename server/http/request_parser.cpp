// Request-line scanning.
#include "server/http/request_parser.h"

#include <cstring>

namespace brimfell {

const char* FindLineEnd(const char* from, const char* end) {
  while (from < end && *from != '\r' && *from != '\n') ++from;
  return from;
}

const char* FindBlank(const char* from, const char* end) {
  while (from < end && *from != ' ' && *from != '\t') ++from;
  return from;
}

const char* SkipBlanks(const char* from, const char* end) {
  while (from < end && (*from == ' ' || *from == '\t')) ++from;
  return from;
}

RequestLine SplitRequestLine(const char* bytes, size_t count) {
  RequestLine line;
  const char* end = bytes + count;
  // The line's end is found first because it bounds every later scan, so no token can run into the
  // next line.
  line.lineEnd = FindLineEnd(bytes, end);
  line.method = bytes;
  line.methodEnd = FindBlank(bytes, line.lineEnd);
  // The length is compared first, so memcmp never reads past a short token.
  line.isGet = line.methodEnd - bytes == 3 && std::memcmp(bytes, "GET", 3) == 0;
  line.path = SkipBlanks(line.methodEnd, line.lineEnd);
  line.pathEnd = FindBlank(line.path, line.lineEnd);
  // A missing token collapses to an empty range: for "GET /x", version and versionEnd both equal
  // lineEnd. The pointers refer to the caller's bytes and last only as long as those do.
  line.version = SkipBlanks(line.pathEnd, line.lineEnd);
  line.versionEnd = FindBlank(line.version, line.lineEnd);
  return line;
}

}  // namespace brimfell
