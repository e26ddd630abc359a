// Range values against a file's size: the one range served, the whole file
// for everything else, and the ranges no byte of the file can satisfy.
#include "server/http/byte_range.h"

#include <gtest/gtest.h>

#include <cstring>

namespace brimfell {
namespace {

struct RangeCase {
  const char* value;  // Null: no Range field.
  int64_t size;
  RangeKind kind;
  int64_t first, last;  // Partial only.
};

TEST(ByteRange, ReadsOneRangeAgainstTheFileSize) {
  const RangeCase cases[] = {
      {"bytes=0-499", 10000, RangeKind::Partial, 0, 499},
      {"bytes=500-999", 10000, RangeKind::Partial, 500, 999},
      {"bytes=9999-9999", 10000, RangeKind::Partial, 9999, 9999},
      {"bytes=9500-", 10000, RangeKind::Partial, 9500, 9999},
      {"bytes=0-", 10000, RangeKind::Partial, 0, 9999},
      {"bytes=-500", 10000, RangeKind::Partial, 9500, 9999},
      {"bytes=-10000", 10000, RangeKind::Partial, 0, 9999},
      {"bytes=-20000", 10000, RangeKind::Partial, 0, 9999},
      {"bytes=9000-20000", 10000, RangeKind::Partial, 9000, 9999},
      {"bytes=0-99999999999999999999999", 10000, RangeKind::Partial, 0, 9999},
      {"Bytes=0-0", 10000, RangeKind::Partial, 0, 0},
      {"BYTES=1-1", 10000, RangeKind::Partial, 1, 1},
      // A list with one real member is one range.
      {"bytes=0-1,", 10000, RangeKind::Partial, 0, 1},
      {"bytes= , 5-6 ,", 10000, RangeKind::Partial, 5, 6},
      // Past the end, or no byte at all.
      {"bytes=10000-", 10000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=10000-10005", 10000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", 10000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", 10000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-5", 0, RangeKind::Unsatisfiable, 0, 0},
      // Several ranges: the whole file, even when each would be served.
      {"bytes=0-1,5-6", 10000, RangeKind::Whole, 0, 0},
      {"bytes=0-1, -5", 10000, RangeKind::Whole, 0, 0},
      {"bytes=20000-,0-1", 10000, RangeKind::Whole, 0, 0},
      // Malformed: the whole file.
      {nullptr, 10000, RangeKind::Whole, 0, 0},
      {"", 10000, RangeKind::Whole, 0, 0},
      {"bytes=", 10000, RangeKind::Whole, 0, 0},
      {"bytes=,", 10000, RangeKind::Whole, 0, 0},
      {"bytes=-", 10000, RangeKind::Whole, 0, 0},
      {"bytes=5-4", 10000, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 10000, RangeKind::Whole, 0, 0},
      {"bytes=1-2-3", 10000, RangeKind::Whole, 0, 0},
      {"bytes=+1-2", 10000, RangeKind::Whole, 0, 0},
      {"bytes=1 - 2", 10000, RangeKind::Whole, 0, 0},
      {"bytes=--5", 10000, RangeKind::Whole, 0, 0},
      {"bytes 0-1", 10000, RangeKind::Whole, 0, 0},
      {"bytes=0x10-", 10000, RangeKind::Whole, 0, 0},
      {"items=0-1", 10000, RangeKind::Whole, 0, 0},
      {"bytes=0-1;q=1", 10000, RangeKind::Whole, 0, 0},
  };
  for (const RangeCase& c : cases) {
    const char* end = c.value ? c.value + std::strlen(c.value) : nullptr;
    ByteRange range = ParseByteRange(c.value, end, c.size);
    EXPECT_EQ(range.kind, c.kind) << (c.value ? c.value : "(none)") << " of " << c.size;
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(range.first, c.first) << c.value;
      EXPECT_EQ(range.last, c.last) << c.value;
    }
  }
}

}  // namespace
}  // namespace brimfell
