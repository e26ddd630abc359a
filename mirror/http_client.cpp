// The HTTP client on libcurl: a multi handle per session, whose connection
// cache lets every request of a run reuse the last one's connection, driven
// from the caller's thread so that the body can be pulled a piece at a time.
#include "mirror/http_client.h"

#include <strings.h>
#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include "mirror/curl_library.h"
#include "platform/calendar.h"
#include "platform/version.h"

namespace brimfell {

const char* const kUserAgent = platform::kUserAgentText;

namespace {

using Clock = std::chrono::steady_clock;

// libcurl never hands more than this to the write callback at once, so an
// empty buffer always takes the next piece whole.
constexpr size_t kPendingCapacity = CURL_MAX_WRITE_SIZE;
// Longest wait in one poll; libcurl shortens it to meet its own time-outs.
constexpr int kPollMs = 1000;
// Reading the rest of a body nobody wants is cheaper than a new connection
// (a handshake and a slow start) up to about this much on a LAN.
constexpr int64_t kMaxDrainBytes = 64 * 1024;
// A rest that has not come by then costs more in waiting than the connection
// is worth.
constexpr auto kMaxDrainTime = std::chrono::milliseconds(1000);
// A server on this machine or a fast LAN answers in tens of microseconds,
// about what falling asleep in poll and being woken again costs. While its
// answers keep coming that fast, a wait polls without sleeping for up to
// this long first; once one takes longer, the next waits sleep at once.
constexpr auto kSpinLimit = std::chrono::microseconds(100);
// "If-Modified-Since: " and the longest HTTP date, with room to spare.
constexpr size_t kMaxConditionHeader = 64;

struct RequestState {
  ResponseHead head;           // Filled by the header callback, line by line.
  bool done = false;           // libcurl has finished the transfer.
  CURLcode result = CURLE_OK;  // How it finished.
  bool paused = false;         // The write callback paused the transfer.
  bool draining = false;       // Body bytes are thrown away, not kept.
  int64_t received = 0;        // Body bytes taken from libcurl.
  int64_t drained = 0;         // Of those, thrown away by CloseUrl.
  bool excess = false;         // More body came than Content-Length announced.
  size_t pendingStart = 0;     // Unread body bytes are pending[start, end).
  size_t pendingEnd = 0;
};

}  // namespace

struct UrlRequest {
  InternetSession* session = nullptr;
  RequestState state;
  unsigned char pending[kPendingCapacity];  // Body bytes libcurl gave and ReadUrl has not.
};

struct InternetSession {
  CURLM* multi = nullptr;  // Owns the connection cache.
  CURL* easy = nullptr;    // Reused for every request, with its options.
  bool requestOpen = false;
  UrlRequest request;  // The one request a session has at a time.
  SlowWaitHandler slowWait = nullptr;
  void* slowWaitContext = nullptr;
  std::chrono::milliseconds slowWaitAfter{0};
  bool answersQuickly = false;                // The last wait ended within kSpinLimit.
  const std::atomic<int>* running = nullptr;  // Not owned; 0 cancels every wait.
  curl_slist* headers = nullptr;              // The request's If-Modified-Since, if any.
};

namespace {

size_t PendingSize(const RequestState& s) { return s.pendingEnd - s.pendingStart; }

// b is lower-case.
bool EqualsIgnoringCase(const char* a, size_t length, const char* b) {
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Status line "HTTP/x y NNN reason": the number, or 0 when it is not one.
int ParseStatusLine(const char* line, size_t length) {
  const char* space = static_cast<const char*>(std::memchr(line, ' ', length));
  if (!space || line + length - space < 4) return 0;
  int status = 0;
  for (int i = 1; i <= 3; ++i) {
    char c = space[i];
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

void NoteHeaderField(ResponseHead* s, const char* line, size_t length) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
  if (!colon) return;
  const char* value = colon + 1;
  const char* end = line + length;
  while (value < end && IsBlank(*value)) ++value;
  while (end > value && IsBlank(end[-1])) --end;
  size_t nameLength = static_cast<size_t>(colon - line);
  size_t valueLength = static_cast<size_t>(end - value);
  if (EqualsIgnoringCase(line, nameLength, "last-modified")) {
    if (valueLength < kMaxDateText) {
      std::memcpy(s->lastModified, value, valueLength);
      s->lastModified[valueLength] = '\0';
    } else {
      s->lastModified[0] = '\0';
    }
  } else if (EqualsIgnoringCase(line, nameLength, "transfer-encoding")) {
    s->chunked = valueLength >= 7 && EqualsIgnoringCase(end - 7, 7, "chunked");
  }
}

}  // namespace

void TakeHeaderLine(ResponseHead* head, const char* data, size_t bytes) {
  if (head->headersDone) return;  // Trailers after a chunked body: not the answer's headers.
  size_t length = bytes;
  while (length > 0 && (data[length - 1] == '\r' || data[length - 1] == '\n')) --length;
  if (length == 0) {
    // An interim answer (100 Continue and the like) is followed by the real one.
    if (head->status >= 200) head->headersDone = true;
    else head->status = 0;
  } else if (length > 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    head->status = ParseStatusLine(data, length);
    head->lastModified[0] = '\0';
    head->chunked = false;
  } else {
    NoteHeaderField(head, data, length);
  }
}

namespace {

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  size_t bytes = size * count;
  TakeHeaderLine(&static_cast<UrlRequest*>(user)->state.head, data, bytes);
  return bytes;
}

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  size_t bytes = size * count;
  UrlRequest* r = static_cast<UrlRequest*>(user);
  RequestState* s = &r->state;
  s->head.headersDone = true;
  if (s->draining) {
    s->received += static_cast<int64_t>(bytes);
    s->drained += static_cast<int64_t>(bytes);
    return bytes;
  }
  if (kPendingCapacity - s->pendingEnd < bytes && s->pendingStart > 0) {
    std::memmove(r->pending, r->pending + s->pendingStart, PendingSize(*s));
    s->pendingEnd -= s->pendingStart;
    s->pendingStart = 0;
  }
  if (kPendingCapacity - s->pendingEnd < bytes) {
    // libcurl keeps the piece and hands it over again once ReadUrl resumes.
    s->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  std::memcpy(r->pending + s->pendingEnd, data, bytes);
  s->pendingEnd += bytes;
  s->received += static_cast<int64_t>(bytes);
  return bytes;
}

// libcurl keeps the body to its Content-Length and says so only in its
// informational texts, which therefore come here: a longer body is a server
// that no longer speaks HTTP, not a file to store cut to its announced size.
int OnLibraryText(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  static const char kExcess[] = "Excess found";
  if (type == CURLINFO_TEXT && size >= sizeof kExcess - 1 && std::memcmp(data, kExcess, sizeof kExcess - 1) == 0) {
    static_cast<UrlRequest*>(user)->state.excess = true;
  }
  return 0;
}

bool SetOptions(CURL* easy, UrlRequest* request, const HttpTimeouts& timeouts) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && Curl()->easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);     // The bytes are stored as the site serves them.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // A proxy tunnel's answer is not the site's.
  set(CURLOPT_NOSIGNAL, 1L);                  // Time-outs without signals: other threads run.
  set(CURLOPT_CONNECTTIMEOUT_MS, timeouts.connectMs);
  set(CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytes);
  set(CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
  set(CURLOPT_HEADERFUNCTION, OnHeaderLine);
  set(CURLOPT_HEADERDATA, static_cast<void*>(request));
  set(CURLOPT_WRITEFUNCTION, OnBodyBytes);
  set(CURLOPT_WRITEDATA, static_cast<void*>(request));
  set(CURLOPT_DEBUGFUNCTION, OnLibraryText);
  set(CURLOPT_DEBUGDATA, static_cast<void*>(request));
  set(CURLOPT_VERBOSE, 1L);  // Only so that the texts above reach OnLibraryText.
  // So that a site's administrator can tell the mirror in the logs.
  set(CURLOPT_USERAGENT, kUserAgent);
  // Certificates are always verified. The authorities trusted are the
  // system's, unless SSL_CERT_FILE names others, as for OpenSSL's own tools
  // (a site signed by a company's authority, say).
  const char* authorities = std::getenv("SSL_CERT_FILE");
  if (authorities && *authorities) set(CURLOPT_CAINFO, authorities);
  return ok;
}

// "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT", in whole seconds (an
// HTTP date has no finer ones), rounded down, so that a copy dated within a
// second after the site's is never told to be newer than it is. Written by
// us rather than asked of the library's time condition, which also drops
// the body of a 200 whose date (or lack of one) it judges not newer.
void FormatCondition(platform::FileTime time, char (&out)[kMaxConditionHeader]) {
  static const char* const days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t seconds = platform::UnixFromFileTime(time);
  int64_t day = platform::DayOfUnixSeconds(seconds);
  int64_t second = platform::SecondOfDay(seconds);
  platform::CivilDate date = platform::CivilFromDays(day);
  int weekday = static_cast<int>(((day % 7) + 7) % 7);
  std::snprintf(out, sizeof out, "If-Modified-Since: %s, %02d %s %04lld %02d:%02d:%02d GMT", days[weekday], date.day,
                months[date.month - 1], static_cast<long long>(date.year), static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
}

bool SetCondition(InternetSession* session, platform::FileTime ifModifiedSince) {
  if (session->headers) Curl()->slist_free_all(session->headers);
  session->headers = nullptr;
  if (ifModifiedSince != 0) {
    char header[kMaxConditionHeader];
    FormatCondition(ifModifiedSince, header);
    session->headers = Curl()->slist_append(nullptr, header);
    if (!session->headers) return false;
  }
  return Curl()->easy_setopt(session->easy, CURLOPT_HTTPHEADER, session->headers) == CURLE_OK;
}

// Bytes that came after a complete body, on a connection kept for the next
// request, are more body than announced: libcurl sees them only when they
// share a read with the body's end. The connection is shut down, so that the
// next request does not take them for its answer (libcurl then connects
// afresh). Plain HTTP only: over TLS, bytes after the body may be the
// protocol's own records.
void CheckForExcess(InternetSession* session) {
  const char* scheme = nullptr;
  if (Curl()->easy_getinfo(session->easy, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme ||
      strcasecmp(scheme, "http") != 0) {
    return;
  }
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (Curl()->easy_getinfo(session->easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) {
    return;
  }
  char byte;
  if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1) {
    session->request.state.excess = true;
    ::shutdown(socket, SHUT_RDWR);
  }
}

void CollectFinished(InternetSession* session) {
  int left = 0;
  while (CURLMsg* message = Curl()->multi_info_read(session->multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == session->easy) {
      session->request.state.done = true;
      session->request.state.result = message->data.result;
      if (message->data.result == CURLE_OK) CheckForExcess(session);
    }
  }
}

void FailTransfer(RequestState* s, CURLcode result = CURLE_RECV_ERROR) {
  s->done = true;
  s->result = result;
}

bool CancelRequested(const InternetSession* session) { return session->running && session->running->load() == 0; }

// Milliseconds until time, rounded up, at most kPollMs.
int PollMsUntil(Clock::time_point time, Clock::time_point now) {
  if (time - now >= std::chrono::milliseconds(kPollMs)) return kPollMs;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(time - now).count());
}

// Polls without sleeping until one of the session's sockets is ready or
// until; false when none became ready or polling failed. Each turn gives way
// to any thread waiting for this core: with few cores, the server on this
// machine (or another downloader) may be the one the answer waits for.
bool SpinUntilReady(InternetSession* session, Clock::time_point until) {
  do {
    int ready = 0;
    if (Curl()->multi_poll(session->multi, nullptr, 0, 0, &ready) != CURLM_OK) return false;
    if (ready > 0) return true;
    std::this_thread::yield();
  } while (Clock::now() < until);
  return false;
}

// Moves the transfer on until ready() holds, it has finished, or deadline;
// tells the session's slow-wait handler once when that takes long.
template <typename Ready>
void Pump(UrlRequest* r, Ready ready, Clock::time_point deadline = Clock::time_point::max()) {
  InternetSession* session = r->session;
  RequestState* s = &r->state;
  if (ready(*s) || s->done) return;  // No wait: nothing learnt about the server either.
  Clock::time_point start = Clock::now();
  Clock::time_point slowAt = session->slowWait ? start + session->slowWaitAfter : Clock::time_point::max();
  Clock::time_point spinUntil = session->answersQuickly ? start + kSpinLimit : start;
  while (!ready(*s) && !s->done) {
    if (CancelRequested(session)) {
      FailTransfer(s, CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    int running = 0;
    if (Curl()->multi_perform(session->multi, &running) != CURLM_OK) {
      FailTransfer(s);
      return;
    }
    CollectFinished(session);
    Clock::time_point now = Clock::now();
    if (ready(*s) || s->done || now >= deadline) break;
    if (now >= slowAt) {
      slowAt = Clock::time_point::max();
      session->slowWait(session->slowWaitContext);
      now = Clock::now();
    }
    if (now < spinUntil && SpinUntilReady(session, std::min(spinUntil, deadline))) continue;
    int waitMs = std::min(PollMsUntil(deadline, now), PollMsUntil(slowAt, now));
    if (session->running) waitMs = std::min(waitMs, kCancelCheckMs);
    if (Curl()->multi_poll(session->multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      FailTransfer(s);
      return;
    }
  }
  session->answersQuickly = Clock::now() - start <= kSpinLimit;
}

void Resume(UrlRequest* r) {
  r->state.paused = false;
  if (Curl()->easy_pause(r->session->easy, CURLPAUSE_CONT) != CURLE_OK) FailTransfer(&r->state);
}

// Whether the unread rest is short enough, and its end knowable, to read it
// away and keep the connection.
bool WorthDraining(UrlRequest* r) {
  int64_t length = QueryContentLength(r);
  if (length >= 0) return length - r->state.received <= kMaxDrainBytes;
  return r->state.head.chunked;  // Tried within the budget; a body that only ends by closing is not.
}

void Drain(UrlRequest* r) {
  RequestState* s = &r->state;
  s->draining = true;
  s->pendingStart = s->pendingEnd = 0;
  if (s->paused) Resume(r);
  Pump(
      r, [](const RequestState& state) { return state.drained > kMaxDrainBytes; }, Clock::now() + kMaxDrainTime);
}

// Calendar parsing for HTTP dates.
struct DateCursor {
  const char* p;
  const char* end;
};

bool TakeChar(DateCursor* c, char expected) {
  if (c->p == c->end || *c->p != expected) return false;
  ++c->p;
  return true;
}

bool TakeDigits(DateCursor* c, int minCount, int maxCount, int* value) {
  int count = 0;
  *value = 0;
  while (c->p != c->end && count < maxCount && *c->p >= '0' && *c->p <= '9') {
    *value = *value * 10 + (*c->p - '0');
    ++c->p;
    ++count;
  }
  return count >= minCount;
}

// A run of letters, matched against names without regard to case; gives the
// index of the one it spells, or -1.
int TakeName(DateCursor* c, const char* const* names, int count) {
  const char* start = c->p;
  while (c->p != c->end && ((*c->p >= 'A' && *c->p <= 'Z') || (*c->p >= 'a' && *c->p <= 'z'))) ++c->p;
  size_t length = static_cast<size_t>(c->p - start);
  for (int i = 0; i < count; ++i) {
    if (EqualsIgnoringCase(start, length, names[i])) return i;
  }
  return -1;
}

const char* const kShortDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const char* const kLongDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

struct CalendarTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool TakeClock(DateCursor* c, CalendarTime* t) {
  return TakeDigits(c, 2, 2, &t->hour) && TakeChar(c, ':') && TakeDigits(c, 2, 2, &t->minute) && TakeChar(c, ':') &&
         TakeDigits(c, 2, 2, &t->second);
}

bool TakeMonth(DateCursor* c, CalendarTime* t) {
  int index = TakeName(c, kMonths, 12);
  t->month = index + 1;
  return index >= 0;
}

bool TakeGmt(DateCursor* c) {
  static const char* const zone[] = {"gmt"};
  return TakeChar(c, ' ') && TakeName(c, zone, 1) == 0;
}

// "06 Nov 1994 08:49:37 GMT", after "Sun, ".
bool TakeImfDate(DateCursor* c, CalendarTime* t) {
  return TakeDigits(c, 2, 2, &t->day) && TakeChar(c, ' ') && TakeMonth(c, t) && TakeChar(c, ' ') &&
         TakeDigits(c, 4, 4, &t->year) && TakeChar(c, ' ') && TakeClock(c, t) && TakeGmt(c);
}

// A two-digit year more than 50 years ahead is the latest past year ending so.
int FullYear(int twoDigits) {
  std::time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  int thisYear = utc.tm_year + 1900;
  int year = thisYear - thisYear % 100 + twoDigits;
  if (year > thisYear + 50) year -= 100;
  return year;
}

// "06-Nov-94 08:49:37 GMT", after "Sunday, ".
bool TakeRfc850Date(DateCursor* c, CalendarTime* t) {
  int year = 0;
  if (!(TakeDigits(c, 2, 2, &t->day) && TakeChar(c, '-') && TakeMonth(c, t) && TakeChar(c, '-') &&
        TakeDigits(c, 2, 2, &year) && TakeChar(c, ' ') && TakeClock(c, t) && TakeGmt(c))) {
    return false;
  }
  t->year = FullYear(year);
  return true;
}

// "Nov  6 08:49:37 1994", after "Sun ".
bool TakeAsctimeDate(DateCursor* c, CalendarTime* t) {
  if (!(TakeMonth(c, t) && TakeChar(c, ' '))) return false;
  TakeChar(c, ' ');  // A one-digit day is padded with a blank.
  return TakeDigits(c, 1, 2, &t->day) && TakeChar(c, ' ') && TakeClock(c, t) && TakeChar(c, ' ') &&
         TakeDigits(c, 4, 4, &t->year);
}

bool IsValid(const CalendarTime& t) {
  if (t.year < 1601 || t.month < 1 || t.month > 12 || t.day < 1) return false;
  return t.day <= platform::DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 &&
         t.second <= 60;  // 60: a leap second.
}

platform::FileTime ToFileTime(const CalendarTime& t) {
  int64_t days = platform::DaysFromCivil(platform::CivilDate{t.year, t.month, t.day});
  return platform::FileTimeFromUnix(days * platform::kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second);
}

}  // namespace

bool ParseHttpDate(const char* text, platform::FileTime* time) {
  if (!text) return false;
  DateCursor c{text, text + std::strlen(text)};
  while (c.p != c.end && IsBlank(*c.p)) ++c.p;
  while (c.end != c.p && IsBlank(c.end[-1])) --c.end;
  DateCursor name = c;
  CalendarTime t;
  bool parsed = false;
  if (TakeName(&name, kShortDays, 7) >= 0) {
    c = name;
    if (TakeChar(&c, ',')) parsed = TakeChar(&c, ' ') && TakeImfDate(&c, &t);
    else parsed = TakeChar(&c, ' ') && TakeAsctimeDate(&c, &t);
  } else if (TakeName(&c, kLongDays, 7) >= 0) {
    parsed = TakeChar(&c, ',') && TakeChar(&c, ' ') && TakeRfc850Date(&c, &t);
  }
  if (!parsed || c.p != c.end || !IsValid(t)) return false;
  *time = ToFileTime(t);
  return true;
}

InternetHandle OpenInternet(const HttpTimeouts& timeouts) {
  // Every other call here comes through a session, so once the library is had.
  if (!Curl()) return nullptr;
  InternetSession* session = new (std::nothrow) InternetSession;
  if (!session) return nullptr;
  session->request.session = session;
  session->multi = Curl()->multi_init();
  session->easy = Curl()->easy_init();
  if (!session->multi || !session->easy || !SetOptions(session->easy, &session->request, timeouts)) {
    CloseInternet(session);
    return nullptr;
  }
  return session;
}

void CloseInternet(InternetHandle internet) {
  if (!internet) return;
  if (internet->requestOpen) CloseUrl(&internet->request);
  if (internet->easy) Curl()->easy_cleanup(internet->easy);
  if (internet->multi) Curl()->multi_cleanup(internet->multi);
  if (internet->headers) Curl()->slist_free_all(internet->headers);
  delete internet;
}

void SetSlowWaitHandler(InternetHandle internet, int afterMs, SlowWaitHandler handler, void* context) {
  if (!internet) return;
  internet->slowWait = handler;
  internet->slowWaitContext = context;
  internet->slowWaitAfter = std::chrono::milliseconds(afterMs);
}

void SetCancelFlag(InternetHandle internet, const std::atomic<int>* running) {
  if (internet) internet->running = running;
}

UrlHandle OpenUrl(InternetHandle internet, const char* url, platform::FileTime ifModifiedSince) {
  if (!internet || !url || internet->requestOpen) return nullptr;
  UrlRequest* r = &internet->request;
  r->state = RequestState();
  if (Curl()->easy_setopt(internet->easy, CURLOPT_URL, url) != CURLE_OK) return nullptr;
  if (!SetCondition(internet, ifModifiedSince)) return nullptr;
  if (Curl()->multi_add_handle(internet->multi, internet->easy) != CURLM_OK) return nullptr;
  internet->requestOpen = true;
  // One step puts the request on a kept connection on its way; the answer is
  // awaited only when it is asked for, so the caller's work overlaps the trip.
  int running = 0;
  if (Curl()->multi_perform(internet->multi, &running) != CURLM_OK) FailTransfer(&r->state);
  CollectFinished(internet);
  return r;
}

namespace {

// False when no answer came.
bool AwaitHeaders(UrlRequest* r) {
  Pump(r, [](const RequestState& s) { return s.head.headersDone; });
  return r->state.head.headersDone;
}

}  // namespace

int QueryStatusCode(UrlHandle request) { return request && AwaitHeaders(request) ? request->state.head.status : 0; }

bool QueryLastModified(UrlHandle request, platform::FileTime* remoteTime) {
  return request && AwaitHeaders(request) && ParseHttpDate(request->state.head.lastModified, remoteTime);
}

int64_t QueryContentLength(UrlHandle request) {
  if (!request || !AwaitHeaders(request)) return -1;
  curl_off_t length = -1;
  if (Curl()->easy_getinfo(request->session->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

int64_t ReadUrl(UrlHandle request, void* buffer, size_t count) {
  if (!request || count == 0 || !AwaitHeaders(request)) return -1;
  RequestState* s = &request->state;
  count = std::min(count, kMaxUrlRead);
  for (;;) {
    if (size_t available = PendingSize(*s)) {
      size_t n = std::min(available, count);
      std::memcpy(buffer, request->pending + s->pendingStart, n);
      s->pendingStart += n;
      if (s->pendingStart == s->pendingEnd) s->pendingStart = s->pendingEnd = 0;
      return static_cast<int64_t>(n);
    }
    if (s->paused) {
      Resume(request);
      continue;
    }
    if (s->done) return s->result == CURLE_OK && !s->excess ? 0 : -1;
    Pump(request, [](const RequestState& state) { return PendingSize(state) > 0 || state.paused; });
  }
}

const char* DescribeFailure(UrlHandle request) {
  if (!request) return "pas de réponse";
  const RequestState& s = request->state;
  if (!s.done) return s.head.headersDone ? "" : "pas de réponse";
  if (s.excess) return "corps plus long que sa longueur annoncée";
  switch (s.result) {
    case CURLE_OK: return s.head.headersDone ? "" : "pas de réponse";
    case CURLE_ABORTED_BY_CALLBACK: return "annulé";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "nom inconnu";
    case CURLE_COULDNT_CONNECT: return "connexion refusée";
    case CURLE_OPERATION_TIMEDOUT: return s.head.headersDone ? "transfert trop lent" : "pas de réponse dans les temps";
    case CURLE_PEER_FAILED_VERIFICATION: return "certificat refusé";
    case CURLE_SSL_CONNECT_ERROR: return "échec de la connexion chiffrée";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "adresse inutilisable";
    case CURLE_WEIRD_SERVER_REPLY: return "réponse incorrecte";
    default: return s.head.headersDone ? "transfert interrompu" : "pas de réponse";
  }
}

void CloseUrl(UrlHandle request) {
  if (!request || !request->session->requestOpen) return;
  InternetSession* session = request->session;
  if (!request->state.done && request->state.head.headersDone && WorthDraining(request)) Drain(request);
  // An unfinished transfer taken out of the multi handle closes its connection.
  Curl()->multi_remove_handle(session->multi, session->easy);
  session->requestOpen = false;
}

}  // namespace brimfell
