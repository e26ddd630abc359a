// Reading the request line: scanners over a byte range that never look at or
// past its end, and the split of a line into method and path.
#pragma once

#include <cstddef>

namespace brimfell {

// First position holding CR or LF, or end.
const char* FindLineEnd(const char* from, const char* end);
// First position holding a blank or a tab, or end.
const char* FindBlank(const char* from, const char* end);
// First position holding neither a blank nor a tab, or end.
const char* SkipBlanks(const char* from, const char* end);

struct RequestLine {
  bool isGet = false;            // The method token is exactly "GET".
  const char* method = nullptr;  // The line's start: empty when the line begins with a blank.
  const char* methodEnd = nullptr;
  const char* path = nullptr;  // Start of the path token (may be empty).
  const char* pathEnd = nullptr;
  const char* version = nullptr;  // The token after the path; empty on a line without one.
  const char* versionEnd = nullptr;
  const char* lineEnd = nullptr;  // The line's CR or LF, or the end of the bytes.
};

// Only the first line of the bytes counts; a line cut by the end of the bytes
// ends there. Every token is found whatever the method.
RequestLine SplitRequestLine(const char* bytes, size_t count);

}  // namespace brimfell
