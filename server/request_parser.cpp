// Request-line scanning.
#include "server/request_parser.h"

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

// The returned pointers point into bytes and live only as long as that buffer. For "GET /a
// HTTP/1.1" the path spans "/a"; for a bare "GET" both path pointers equal lineEnd.
RequestLine SplitRequestLine(const char* bytes, size_t count) {
  RequestLine line;
  const char* end = bytes + count;
  const char* lineEnd = FindLineEnd(bytes, end);
  const char* methodEnd = FindBlank(bytes, lineEnd);
  // The length test comes first, so memcmp never reads past a token shorter than three bytes.
  line.isGet = methodEnd - bytes == 3 && std::memcmp(bytes, "GET", 3) == 0;
  if (!line.isGet) return line;
  line.path = SkipBlanks(methodEnd, lineEnd);
  line.pathEnd = FindBlank(line.path, lineEnd);
  return line;
}

}  // namespace brimfell
