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
  bool isGet = false;             // The method token is exactly "GET".
  const char* path = nullptr;     // Start of the path token (may be empty).
  const char* pathEnd = nullptr;
};

// Only the first line of the bytes counts; a line cut by the end of the bytes
// ends there.
RequestLine SplitRequestLine(const char* bytes, size_t count);

}  // namespace brimfell
