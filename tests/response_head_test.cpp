// Every kind of response head, byte for byte: status line, Content-Length,
// the other fields in their order, "Connection: close" when the server
// closes after it (and nothing in its place otherwise), the empty line.
#include "server/http/response_head.h"

#include <gtest/gtest.h>

#include <string>

namespace brimfell {
namespace {

// Builds ResponseHead values with small helpers, formats them with FormatResponseHead and compares
// the result with the complete expected text. The helpers stack: Head sets what all kinds share,
// FileHead adds the media type and times, and PartialHead adds the range on top of that. Each
// table row is checked twice, as written with the connection closing and again with that field cut
// out. A separate test covers buffers that are exactly large enough, one byte short, and the
// longest redirect.
constexpr int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT.
constexpr int64_t kNow = 1700000000;      // Tue, 14 Nov 2023 22:13:20 GMT.

struct HeadCase {
  const char* what;
  ResponseHead head;
  // The whole head as sent by a closing connection; the text for a connection that stays open is
  // derived from it in the loop.
  const char* bytes;
};

// The table's heads are the last before a close; each is checked without.
ResponseHead Head(ResponseKind kind, int64_t length) {
  ResponseHead head;
  head.kind = kind;
  head.contentLength = length;
  head.date = kNow;
  head.closesConnection = true;
  return head;
}

// A null charset leaves out the "; charset=" part altogether. For NotModified the type and charset
// are set as well, yet the expected bytes have no Content-Type.
ResponseHead FileHead(ResponseKind kind, int64_t length, const char* type, const char* charset) {
  ResponseHead head = Head(kind, length);
  head.mediaType = type;
  head.charset = charset;
  head.lastModified = kModified;
  return head;
}

// Both ends of the range are inclusive, hence the + 1: first 500 and last 999 give a
// Content-Length of 500.
ResponseHead PartialHead(int64_t first, int64_t last, int64_t size) {
  ResponseHead head = FileHead(ResponseKind::PartialFile, last - first + 1, "application/zip", nullptr);
  head.rangeFirst = first;
  head.rangeLast = last;
  head.fileSize = size;
  return head;
}

ResponseHead UnsatisfiableHead(int64_t size) {
  ResponseHead head = Head(ResponseKind::RangeNotSatisfiable, size);
  head.fileSize = size;
  return head;
}

// The 999 is a decoy: a redirect has no body, so the expected head must say 0. The other rows
// given 999 work the same way.
ResponseHead RedirectHead(const char* location) {
  ResponseHead head = Head(ResponseKind::MovedPermanently, 999);
  head.location = location;
  return head;
}

TEST(ResponseHead, WritesEachKindByteForByte) {
  // The row past 4 GiB needs a 64-bit length, since 5000000000 is above 4294967296 and would be
  // cut in 32 bits.
  const HeadCase cases[] = {
      {"file", FileHead(ResponseKind::File, 1234, "text/plain", "utf-8"),
       "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/plain; "
       "charset=utf-8\r\n"
       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
      {"file without charset", FileHead(ResponseKind::File, 0, "application/octet-stream", nullptr),
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: "
       "application/octet-stream\r\n"
       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
      {"file past 4 GiB", FileHead(ResponseKind::File, 5000000000, "video/mp4", nullptr),
       "HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: "
       "video/mp4\r\n"
       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n"},
      {"partial", PartialHead(500, 999, 10000),
       "HTTP/1.1 206 Partial Content\r\nContent-Length: 500\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: "
       "application/zip\r\n"
       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nAccept-Ranges: bytes\r\n"
       "Content-Range: bytes 500-999/10000\r\nConnection: close\r\n\r\n"},
      {"not modified", FileHead(ResponseKind::NotModified, 1234, "text/plain", "utf-8"),
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\n"
       "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nConnection: close\r\n\r\n"},
      {"listing", Head(ResponseKind::Listing, 321),
       "HTTP/1.1 200 OK\r\nContent-Length: 321\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/html; "
       "charset=windows-1252\r\n"
       "Connection: close\r\n\r\n"},
      {"not found", Head(ResponseKind::NotFoundPage, 222),
       "HTTP/1.1 404 OK\r\nContent-Length: 222\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: text/html; "
       "charset=windows-1252\r\n"
       "Connection: close\r\n\r\n"},
      {"redirect", RedirectHead("/a%20b/"),
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLocation: "
       "/a%20b/\r\nConnection: close\r\n\r\n"},
      {"bad request", Head(ResponseKind::BadRequest, 999),
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nConnection: "
       "close\r\n\r\n"},
      {"method", Head(ResponseKind::MethodNotAllowed, 999),
       "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nAllow: GET, "
       "HEAD\r\nConnection: close\r\n\r\n"},
      {"unsatisfiable", UnsatisfiableHead(10000),
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 "
       "GMT\r\nAccept-Ranges: bytes\r\n"
       "Content-Range: bytes */10000\r\nConnection: close\r\n\r\n"},
      {"too large", Head(ResponseKind::HeadTooLarge, 999),
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 "
       "GMT\r\nConnection: close\r\n\r\n"},
      {"no page", Head(ResponseKind::PageUnavailable, 999),
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nConnection: "
       "close\r\n\r\n"},
  };
  for (const HeadCase& c : cases) {
    char out[kMaxResponseHead];
    size_t length = FormatResponseHead(c.head, out, sizeof out);
    // The string is built from the returned length, so the test does not depend on a terminating
    // zero after the head.
    EXPECT_EQ(std::string(out, length), c.bytes) << c.what;
    // On a connection that stays open: the same head without the field.
    ResponseHead staying = c.head;
    staying.closesConnection = false;
    std::string expected = c.bytes;
    size_t field = expected.find("Connection: close\r\n");
    // Has to stop the test here, because erase throws std::out_of_range when given npos as its
    // position.
    ASSERT_NE(field, std::string::npos) << c.what;
    // 19 is the length of the field with its line end: 17 characters for "Connection: close" and 2
    // for CR and LF.
    expected.erase(field, 19);
    length = FormatResponseHead(staying, out, sizeof out);
    EXPECT_EQ(std::string(out, length), expected) << c.what;
  }
}

TEST(ResponseHead, ReportsAHeadThatDoesNotFit) {
  ResponseHead head = Head(ResponseKind::BadRequest, 0);
  const std::string expected =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nConnection: "
      "close\r\n\r\n";
  char out[128];
  // The limit passed is the head's own length, 103 bytes, and not the 128 of the array. An exact
  // fit must succeed, so the formatter may not ask for an extra byte, such as one for a
  // terminating zero.
  EXPECT_EQ(FormatResponseHead(head, out, expected.size()), expected.size());
  // With 102 bytes the answer is 0, which cannot be mistaken for a length because no head is
  // empty.
  EXPECT_EQ(FormatResponseHead(head, out, expected.size() - 1), 0u);
  // The longest head the server can make: a 301 to the longest encoded path.
  std::string location = "/" + std::string(3 * 259, '%') + "/";
  char large[kMaxResponseHead];
  // The location is 779 characters long, 777 plus the two slashes. A result above that rules out
  // the 0 that reports a head too long for the buffer, so kMaxResponseHead has to grow if longer
  // paths are ever allowed.
  EXPECT_GT(FormatResponseHead(RedirectHead(location.c_str()), large, sizeof large), location.size());
}

}  // namespace
}  // namespace brimfell
