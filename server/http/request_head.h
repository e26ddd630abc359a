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
  Complete,    // Answer now; bytes past the head are dropped, never parsed.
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
// cut by the end of the bytes then ends there. Lines end in CR LF or LF.
HeadScan ScanRequestHead(const char* bytes, size_t count);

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

// Gathers a request head over the receives that bring it. The connection
// record owns one; the spare byte takes the path's terminator.
class RequestHeadBuffer {
public:
  // Keeps what fits of the bytes and scans everything kept so far.
  HeadScan Append(const char* bytes, size_t count);
  char* Bytes() { return bytes_; }
  size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

private:
  char bytes_[kMaxRequestHead + 1];
  size_t size_ = 0;
};

}  // namespace brimfell
