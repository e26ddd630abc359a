// The Range header of a file request: one byte range read against the file's
// size, or the reasons to send the whole file or to refuse the range.
#pragma once

#include <cstdint>

namespace brimfell {

enum class RangeKind {
  Whole,          // No range, a malformed one or several: the whole file, 200.
  Partial,        // Bytes first to last, both included: 206.
  Unsatisfiable,  // The range starts past the end, or asks for no byte: 416.
};

struct ByteRange {
  RangeKind kind = RangeKind::Whole;
  int64_t first = 0;
  int64_t last = -1;
};

// value: the field value without its surrounding blanks, or null when the
// request has no Range field. Forms: "bytes=a-b", "bytes=a-", "bytes=-n".
ByteRange ParseByteRange(const char* value, const char* valueEnd, int64_t fileSize);

}  // namespace brimfell
