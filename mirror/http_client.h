// The HTTP client under the mirror: one internet session per run that keeps
// its connections for the next request, a plain GET per URL, and the answer's
// status, Last-Modified time and body, the body pulled piece by piece.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace brimfell {

constexpr size_t kMaxUrlRead = 8192;  // Largest piece ReadUrl hands over.

// A server that does not accept within connectMs (name look-up included) is
// no answer; a transfer that moves less than lowSpeedBytes a second for
// stallSeconds, be it before the status line or in the middle of a body, is
// dropped: the request then has no answer or its read fails, and the run goes
// on. So a silent server, or one that drips its body, cannot hold a run.
struct HttpTimeouts {
  long connectMs = 10000;  // Ten seconds: room for a slow look-up and three SYN retransmits (1, 3, 7 s).
  long stallSeconds = 30;  // Half a minute too slow: the server or the path is gone.
  // A kilobyte a second: a 64 kbit/s line still moves eight times as much,
  // while a drip at this rate would take twelve days over a 1 GB file.
  long lowSpeedBytes = 1024;
};

struct InternetSession;
using InternetHandle = InternetSession*;  // The opener's until CloseInternet.
struct UrlRequest;
using UrlHandle = UrlRequest*;  // Lives in its session; valid until CloseUrl.

// A session for one run, used from one thread at a time. Proxies come from
// the environment as it is when a connection is made: http_proxy (lower case
// only, as an HTTP_PROXY may be a CGI request's header), https_proxy,
// all_proxy as the fallback, and no_proxy for the hosts that go direct.
// HTTPS servers must show a certificate for their name from an authority of
// the system's, or of the file SSL_CERT_FILE names when it is set. Null when
// the library cannot be set up.
InternetHandle OpenInternet(const HttpTimeouts& timeouts = HttpTimeouts());
// Closes the session's kept connections, and a request still open.
void CloseInternet(InternetHandle internet);

// Called on the session's thread when one of the calls below has waited
// afterMs for the server, once per call, so that a caller holding back
// progress texts can show them before the wait goes on. Null removes it.
using SlowWaitHandler = void (*)(void* context);
void SetSlowWaitHandler(InternetHandle internet, int afterMs, SlowWaitHandler handler, void* context);

// While *running reads 0 every wait of the session ends within
// kCancelCheckMs: the request then has no answer, or its read fails. Null
// removes it. The flag must outlive its use by the session.
constexpr int kCancelCheckMs = 100;  // A cancel is seen this often even while nothing arrives.
void SetCancelFlag(InternetHandle internet, const std::atomic<int>* running);

// "brimfell/<version>", the User-Agent of every request.
extern const char* const kUserAgent;

// Starts a GET of url (http or https only) that follows no redirection,
// sends no request header of ours but the User-Agent and, when
// ifModifiedSince is not 0, an If-Modified-Since of that time (a local
// copy's), and takes the body as sent, without content decoding. Returns as soon as the request is on its way; the
// queries and reads below wait for the answer as far as they need it. Null only for a session that still has a request
// open (one at a time) or cannot start one.
UrlHandle OpenUrl(InternetHandle internet, const char* url, platform::FileTime ifModifiedSince = 0);

// The answer's status, or 0 when no answer came (no connection, name not
// found, a time-out, a URL it cannot use) and for a null handle.
int QueryStatusCode(UrlHandle request);
// The answer's Last-Modified in UTC; false when it is absent or not a date.
bool QueryLastModified(UrlHandle request, platform::FileTime* remoteTime);
// The announced body length, or -1 when the answer gives none.
int64_t QueryContentLength(UrlHandle request);

// Up to min(count, kMaxUrlRead) bytes of the body: > 0 bytes read, 0 at the
// end of a complete body, -1 when no answer came or the body cannot be read
// to its end (the connection dropped or stalled, a broken chunk, more bytes
// than the Content-Length announced, a cancel). After 0 or -1 every further
// read gives the same.
int64_t ReadUrl(UrlHandle request, void* buffer, size_t count);

// Why the request has no answer or its read failed, in the words of the
// program's messages ("connexion refusée", "transfert interrompu", ...); ""
// while nothing failed.
const char* DescribeFailure(UrlHandle request);

// Ends the request. An unread rest of at most a few pieces is drained so the
// connection stays open for the next request; a longer one, or one that is
// slow to come, drops the connection instead. Null is allowed.
void CloseUrl(UrlHandle request);

// An HTTP date is at most 33 characters ("Wednesday, 09-Nov-94 ..."); a
// longer Last-Modified is no date.
constexpr size_t kMaxDateText = 64;

// What the client keeps of an answer's head, gathered one line at a time as
// libcurl hands the lines over: a new status line (a redirect's or an interim
// answer's successor) starts afresh, and the empty line after a final status
// ends the head.
struct ResponseHead {
  int status = 0;                        // Of the last status line; 0 before one came or when it is no number.
  bool headersDone = false;              // The final (non-1xx) header block has ended.
  bool chunked = false;                  // The body's end is marked in the body itself.
  char lastModified[kMaxDateText] = {};  // Empty when absent or too long.
};
// One header line of bytes bytes, its CR LF included or not; lines after the
// head's end (a chunked body's trailers) change nothing.
void TakeHeaderLine(ResponseHead* head, const char* data, size_t bytes);

// An HTTP date in any of the three forms that HTTP allows ("Sun, 06 Nov 1994
// 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"),
// blanks around it allowed; false for anything else.
bool ParseHttpDate(const char* text, platform::FileTime* time);

}  // namespace brimfell
