// The head of every answer the server sends, byte for byte: the status line,
// then Content-Length, then the other fields in one fixed order, then the
// empty line. Fields, when present, come in this order: Content-Length,
// Date (always), Content-Type, Last-Modified, Accept-Ranges, Content-Range, Location, Allow,
// Connection ("close", only on the answer after which the server closes; an
// answer on a connection that stays open has none, as HTTP/1.1's default).
#pragma once

#include <cstddef>
#include <cstdint>

namespace brimfell {

enum class ResponseKind {
  File,                 // 200: a served file, whole.
  PartialFile,          // 206: one range of a served file.
  NotModified,          // 304: the client's copy is current.
  Listing,              // 200: a generated folder listing.
  NotFoundPage,         // 404: the generated not-found page.
  MovedPermanently,     // 301: a folder asked for without its final "/".
  BadRequest,           // 400: a request line that begins with a blank.
  MethodNotAllowed,     // 405: any method but GET and HEAD.
  RangeNotSatisfiable,  // 416: a range past the file's end.
  HeadTooLarge,         // 431: a head longer than the limit.
  PageUnavailable,      // 500: a page that cannot be made.
};

struct ResponseHead {
  ResponseKind kind = ResponseKind::File;
  // File, NotModified, RangeNotSatisfiable: the file's size; PartialFile: the
  // range's length; Listing, NotFoundPage: the page's. Other kinds send 0.
  int64_t contentLength = 0;
  const char* mediaType = nullptr;  // File, PartialFile: never null.
  const char* charset = nullptr;    // File, PartialFile: null for none.
  int64_t lastModified = 0;         // File, PartialFile, NotModified: Unix seconds.
  int64_t rangeFirst = 0;           // PartialFile: the range, both ends included.
  int64_t rangeLast = 0;
  int64_t fileSize = 0;            // PartialFile, RangeNotSatisfiable.
  const char* location = nullptr;  // MovedPermanently: an encoded path.
  int64_t date = 0;                // Every kind: when the answer was made, Unix seconds.
  bool closesConnection = false;   // Every kind: the server closes after this answer.
};

// The largest head (a 206 with the longest type and numbers, or a 301 to the
// longest encoded path) is well under this; it fits the transfer buffer.
constexpr size_t kMaxResponseHead = 2048;

// The status code a kind is sent with (200, 404, ...).
int StatusCode(ResponseKind kind);

// Writes the head into out and gives its length, or 0 when it does not fit
// (out then holds nothing useful).
size_t FormatResponseHead(const ResponseHead& head, char* out, size_t capacity);

}  // namespace brimfell
