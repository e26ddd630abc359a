// The request head as it arrives: when it is complete enough to answer, which
// method it names, and the few header field values an answer depends on.
#pragma once

#include <cstddef>

#include "server/http/request_parser.h"

namespace brimfell {

// The most head bytes kept for one request, leading empty lines included. 8 KiB
// holds any browser's or tool's head with room to spare (cookies aside), is
// what common servers allow by default, and bounds what an idle connection
// may make the server hold.
constexpr size_t kMaxRequestHead = 8192;

// How long a connection may go without its head completing, or without a
// send going through, before it is closed: long enough for a slow link or a
// person typing a request, short enough that idle peers do not pile up.
constexpr int kRequestTimeoutSeconds = 60;

enum class HeadState {
  Incomplete,  // Wait for more bytes.
  Complete,    // Answer now; bytes past the head are the next request's.
  TooLarge,    // No complete head in kMaxRequestHead bytes: answer 431 and close.
};

struct HeadScan {
  HeadState state = HeadState::Incomplete;
  size_t lineStart = 0;     // Offset of the request line, past the empty lines before it.
  size_t length = 0;        // Complete: bytes of the head from offset 0, its last line end included.
  bool hasVersion = false;  // Complete: the request line names a protocol version.
};

// A request line with a version waits for the empty line that ends the head;
// one without (as "GET /x") is answered as soon as it is there, and a line
// cut by the end of the bytes then ends there, unless cutLineWaits: after an
// answer on a persistent connection, such a line may be the start of a
// pipelined request whose version has not come yet, and waits for its end.
// Lines end in CR LF or LF.
HeadScan ScanRequestHead(const char* bytes, size_t count, bool cutLineWaits = false);

enum class RequestMethod {
  Get,
  Head,
  NotAllowed,  // Any other token, "get" or "Head" included: 405.
  BadRequest,  // The line begins with a blank (or a lone CR): 400.
};
RequestMethod ClassifyMethod(const RequestLine& line);

enum class FieldPresence { Absent, Once, Repeated };
struct HeaderField {
  FieldPresence presence = FieldPresence::Absent;
  const char* value = nullptr;  // The first occurrence's value, blanks around it dropped.
  const char* valueEnd = nullptr;
};
// The field of that name (any letter case) among the field lines of a
// complete head (bytes as scanned). A name followed by a blank before its
// colon is no match (such a line is malformed); so is a folded line.
HeaderField FindHeaderField(const char* bytes, const HeadScan& scan, const char* name);

// Whether the connection may carry another request after this one's answer:
// an HTTP/1.x request of minor version 1 or more (HTTP/1.0 and a line without
// a version close), no "close" among the tokens of any Connection field (any
// letter case, a list of several allowed), and no body announced (a
// Transfer-Encoding, or a Content-Length other than 0), since a body is never
// read and its bytes would be taken for the next request.
bool RequestAllowsNextRequest(const char* bytes, const HeadScan& scan, const RequestLine& line);

// Gathers a request head over the receives that bring it, and what follows
// it on a persistent connection (pipelined requests). The connection record
// owns one; the spare byte takes the path's terminator.
class RequestHeadBuffer {
public:
  // Keeps what fits of the bytes and scans everything kept so far.
  HeadScan Append(const char* bytes, size_t count);
  // The room left, for a receive straight into the buffer; Grow takes what
  // it received.
  char* Room() { return bytes_ + size_; }
  size_t RoomSize() const { return kMaxRequestHead - size_; }
  void Grow(size_t count) { size_ += count; }
  HeadScan Scan(bool cutLineWaits) const { return ScanRequestHead(bytes_, size_, cutLineWaits); }
  // Drops the first count bytes (an answered head): what follows moves to
  // the front, the start of the next request.
  void Consume(size_t count);
  char* Bytes() { return bytes_; }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

private:
  char bytes_[kMaxRequestHead + 1];
  size_t size_ = 0;
};

}  // namespace brimfell
