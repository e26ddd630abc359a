// Response heads. The 200 and 404 status lines keep the reason "OK" that the
// server has always sent; every other status carries its standard reason.
#include "server/http/response_head.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "server/http/http_date.h"

namespace brimfell {

namespace {

constexpr char kPageType[] = "text/html; charset=windows-1252";  // The pages' own code page.

const char* StatusLine(ResponseKind kind) {
  switch (kind) {
    case ResponseKind::File:
    case ResponseKind::Listing: return "HTTP/1.1 200 OK";
    case ResponseKind::PartialFile: return "HTTP/1.1 206 Partial Content";
    case ResponseKind::NotModified: return "HTTP/1.1 304 Not Modified";
    case ResponseKind::NotFoundPage: return "HTTP/1.1 404 OK";
    case ResponseKind::MovedPermanently: return "HTTP/1.1 301 Moved Permanently";
    case ResponseKind::BadRequest: return "HTTP/1.1 400 Bad Request";
    case ResponseKind::MethodNotAllowed: return "HTTP/1.1 405 Method Not Allowed";
    case ResponseKind::RangeNotSatisfiable: return "HTTP/1.1 416 Range Not Satisfiable";
    case ResponseKind::HeadTooLarge: return "HTTP/1.1 431 Request Header Fields Too Large";
    case ResponseKind::PageUnavailable: return "HTTP/1.1 500 Internal Server Error";
  }
  return "HTTP/1.1 500 Internal Server Error";
}

// The length a kind announces: answers without a body announce 0, except a
// 304, whose Content-Length may only be what a 200 would announce.
int64_t AnnouncedLength(const ResponseHead& head) {
  switch (head.kind) {
    case ResponseKind::File:
    case ResponseKind::PartialFile:
    case ResponseKind::NotModified:
    case ResponseKind::Listing:
    case ResponseKind::NotFoundPage: return head.contentLength;
    default: return 0;
  }
}

// Appends in order and remembers whether anything did not fit.
class HeadWriter {
public:
  HeadWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(const char* text, size_t length) {
    if (length > capacity_ - used_) {
      fits_ = false;
      return;
    }
    std::memcpy(out_ + used_, text, length);
    used_ += length;
  }
  // Decimal, by hand: snprintf was the costliest call of a small answer.
  void Number(int64_t value) {
    char digits[20];  // The longest int64_t, its sign included.
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Append(digits, static_cast<size_t>(end - digits));
  }
  void Field(const char* name, const char* value) {
    Append(name);
    Append(": ");
    Append(value);
    Append("\r\n");
  }
  size_t Length() const { return fits_ ? used_ : 0; }

private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
  bool fits_ = true;
};

void WriteFileFields(HeadWriter& writer, const ResponseHead& head) {
  writer.Append("Content-Type: ");
  writer.Append(head.mediaType);
  if (head.charset) {
    writer.Append("; charset=");
    writer.Append(head.charset);
  }
  writer.Append("\r\n");
  char date[kHttpDateSize];
  FormatHttpDate(head.lastModified, date);
  writer.Field("Last-Modified", date);
  writer.Field("Accept-Ranges", "bytes");
}

}  // namespace

int StatusCode(ResponseKind kind) {
  const char* line = StatusLine(kind);  // "HTTP/1.1 NNN ...".
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

size_t FormatResponseHead(const ResponseHead& head, char* out, size_t capacity) {
  HeadWriter writer(out, capacity);
  writer.Append(StatusLine(head.kind));
  writer.Append("\r\n");
  writer.Append("Content-Length: ");
  writer.Number(AnnouncedLength(head));
  writer.Append("\r\n");
  char date[kHttpDateSize];
  FormatHttpDate(head.date, date);
  writer.Field("Date", date);
  switch (head.kind) {
    case ResponseKind::File: WriteFileFields(writer, head); break;
    case ResponseKind::PartialFile:
      WriteFileFields(writer, head);
      writer.Append("Content-Range: bytes ");
      writer.Number(head.rangeFirst);
      writer.Append("-");
      writer.Number(head.rangeLast);
      writer.Append("/");
      writer.Number(head.fileSize);
      writer.Append("\r\n");
      break;
    case ResponseKind::NotModified: {
      // Only what guides the client's cache: without an entity tag, the
      // modification time. A 304 has no body whatever Content-Length says.
      char date[kHttpDateSize];
      FormatHttpDate(head.lastModified, date);
      writer.Field("Last-Modified", date);
      break;
    }
    case ResponseKind::Listing:
    case ResponseKind::NotFoundPage: writer.Field("Content-Type", kPageType); break;
    case ResponseKind::MovedPermanently: writer.Field("Location", head.location); break;
    case ResponseKind::MethodNotAllowed: writer.Field("Allow", "GET, HEAD"); break;
    case ResponseKind::RangeNotSatisfiable:
      writer.Field("Accept-Ranges", "bytes");
      writer.Append("Content-Range: bytes */");
      writer.Number(head.fileSize);
      writer.Append("\r\n");
      break;
    case ResponseKind::BadRequest:
    case ResponseKind::HeadTooLarge:
    case ResponseKind::PageUnavailable: break;
  }
  if (head.closesConnection) writer.Field("Connection", "close");
  writer.Append("\r\n");
  return writer.Length();
}

}  // namespace brimfell
