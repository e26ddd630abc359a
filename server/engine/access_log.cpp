// The access log's lines, their buffer and file, and its start and end.
#include "server/engine/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "config/stored_settings.h"
#include "server/engine/records.h"
#include "server/engine/server_state.h"
#include "server/http/http_date.h"
#include "server/http/request_head.h"
#include "server/http/request_parser.h"
#include "server/http/response_head.h"

namespace brimfell {

namespace {

constexpr mode_t kLogFileMode = 0640;  // Clients' addresses are no one else's business.
constexpr char kHex[] = "0123456789abcdef";

// Between double quotes: a quote and a backslash get a backslash, every byte
// outside printable ASCII (controls, DEL, anything of UTF-8) becomes \xHH,
// so that no byte of a request can end the field, the line, or reach a
// terminal that shows the log as a command.
void AppendQuoted(std::string* line, const char* text, size_t length) {
  // Null gives a bare dash without quotes, while an empty text that is present gives "", so the
  // log tells an absent field from an empty one.
  if (!text) {
    line->push_back('-');
    return;
  }
  // The limit counts bytes before escaping, and one byte may grow to four: a field takes at most
  // 2048 * 4 + 3 + 2 = 8197 characters, so three of them still fit the 65536-byte buffer.
  bool cut = length > kMaxLoggedField;
  if (cut) length = kMaxLoggedField;
  line->push_back('"');
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      line->push_back('\\');
      line->push_back(static_cast<char>(byte));
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Byte 0xE9 becomes \xe9: the high half 14 picks 'e', the low half '9'. The array has no
      // terminating zero, hence the explicit length below.
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      line->append(escaped, 4);
    } else {
      line->push_back(static_cast<char>(byte));
    }
  }
  if (cut) line->append("...");
  line->push_back('"');
}

// "[06/Nov/1994:08:49:37 +0000]", rearranged from the HTTP date.
void AppendTime(std::string* line, int64_t unixSeconds) {
  char date[kHttpDateSize];  // "Sun, 06 Nov 1994 08:49:37 GMT"
  FormatHttpDate(unixSeconds, date);
  line->push_back('[');
  // The offsets rely on the fixed width of the HTTP date: day at 5, month at 8, year at 12, time
  // at 17.
  line->append(date + 5, 2);
  line->push_back('/');
  line->append(date + 8, 3);
  line->push_back('/');
  line->append(date + 12, 4);
  line->push_back(':');
  line->append(date + 17, 8);
  line->append(" +0000]");
}

void AppendDecimal(std::string* line, int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, plus the terminator.
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  line->append(digits, static_cast<size_t>(n));
}

// The body's byte count, "-" for none, into the place the line keeps for it.
void InsertBodyBytes(std::string* line, size_t countAt, int64_t bytes) {
  std::string count;
  // Zero or less counts as none; the difference LogEndedAnswer passes is negative when sending
  // stopped before the body's start.
  if (bytes > 0) AppendDecimal(&count, bytes);
  else count = "-";
  line->insert(countAt, count);
}

// Only sets a flag: taking the log's lock in a signal handler could deadlock with the very thread
// it interrupted.
void OnHangUp(int) { AccessLog::RequestReopen(); }

int OpenForAppending(const std::string& path) {
  // A duplicate, so that the close in Reopen or the destructor leaves the process's standard
  // output open.
  if (path == "-") return ::dup(STDOUT_FILENO);
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
}

}  // namespace

// Leaves two blanks side by side with countAt between them: inserting 512 turns "200  " into "200
// 512 ". It is an offset rather than a pointer, so it stays valid when the string is moved or
// reallocated.
void AccessLogLineParts(const AccessLogEntry& entry, std::string* line, size_t* countAt) {
  line->clear();
  char client[platform::kMaxAddressText];
  platform::FormatIpAddress(entry.client, client, sizeof client);
  line->append(client);
  line->append(" - - ");
  AppendTime(line, entry.unixSeconds);
  line->push_back(' ');
  AppendQuoted(line, entry.requestLine, entry.requestLineLength);
  line->push_back(' ');
  AppendDecimal(line, entry.status);
  line->push_back(' ');
  *countAt = line->size();
  line->push_back(' ');
  AppendQuoted(line, entry.referer, entry.refererLength);
  line->push_back(' ');
  AppendQuoted(line, entry.userAgent, entry.userAgentLength);
  line->push_back('\n');
}

std::string AccessLogLine(const AccessLogEntry& entry) {
  std::string line;
  size_t countAt = 0;
  AccessLogLineParts(entry, &line, &countAt);
  InsertBodyBytes(&line, countAt, entry.bodyBytes);
  return line;
}

std::unique_ptr<AccessLog> AccessLog::Open(const std::string& path, std::string* error) {
  int fd = OpenForAppending(path);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<AccessLog>(new AccessLog(path, fd));
}

AccessLog::~AccessLog() {
  Flush();
  ::close(fd_);
}

void AccessLog::Append(const char* line, size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  // used_ never exceeds the buffer size, so the subtraction cannot wrap. With 65000 bytes
  // gathered, 536 are free and a 600-byte line forces a write first; FlushLocked leaves used_ at 0
  // even when that write fails.
  if (length > kAccessLogBuffer - used_) FlushLocked();
  if (length > kAccessLogBuffer) return;  // Cannot be: every field is cut well before.
  std::memcpy(buffer_.get() + used_, line, length);
  used_ += length;
}

void AccessLog::Flush() {
  std::lock_guard<std::mutex> guard(lock_);
  FlushLocked();
}

void AccessLog::FlushLocked() {
  // The plain load spares the costlier exchange on ordinary flushes. The flag is cleared before
  // the file is opened, so a signal arriving during Reopen is kept for the next flush. Lines
  // already gathered go to the newly opened file.
  if (accessLogReopenDue.load(std::memory_order_relaxed) && accessLogReopenDue.exchange(false)) Reopen();
  size_t written = 0;
  while (written < used_) {
    ssize_t n = ::write(fd_, buffer_.get() + written, used_ - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk must not hold the server: the lines are dropped, told once.
      if (!failing_)
        std::fprintf(stderr, "Journal d'accès %s : écriture impossible (%s) ; lignes perdues.\n", path_.c_str(),
                     std::strerror(errno));
      failing_ = true;
      used_ = 0;
      return;
    }
    written += static_cast<size_t>(n);
  }
  // Only a pass that really wrote something ends the failing state; an empty flush proves nothing
  // about the disk.
  if (used_ > 0) failing_ = false;
  used_ = 0;
}

void AccessLog::FlushIfDue(int64_t nowMilliseconds) {
  bool asked = accessLogReopenDue.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(lock_);
  // A reopen request passes even with an empty buffer, so a quiet server still lets go of the
  // moved file. Otherwise 300 bytes wait until 100 ms have passed since the last flush made here,
  // while 32768 bytes go at once. Flushes made by Append or Flush do not move that time.
  if (!asked && (used_ == 0 || (used_ < kAccessLogBuffer / 2 && nowMilliseconds - lastFlushMs_ < kAccessLogFlushMs)))
    return;
  lastFlushMs_ = nowMilliseconds;
  FlushLocked();
}

void AccessLog::RequestReopen() { accessLogReopenDue.store(true, std::memory_order_relaxed); }

void AccessLog::Reopen() {
  // The new descriptor is obtained before the old one is closed, so a failure leaves fd_ usable.
  // The request is already consumed by then: another attempt needs another SIGHUP.
  int fd = OpenForAppending(path_);
  if (fd < 0) {
    std::fprintf(stderr, "Journal d'accès %s : réouverture impossible (%s) ; l'ancien fichier reste utilisé.\n",
                 path_.c_str(), std::strerror(errno));
    return;
  }
  ::close(fd_);
  fd_ = fd;
}

// The entry only points into the connection's head buffer; AccessLogLineParts copies the texts
// into logLine before this returns, so the line does not depend on that buffer afterwards.
// bodyBytes stays unset, as the count is inserted by LogEndedAnswer.
void NoteAnswerForLog(ConnectionRecord* connection, const HeadScan* scan, const ResponseHead& head) {
  AccessLogEntry entry;
  entry.client = connection->peerAddress;
  entry.unixSeconds = head.date;
  entry.status = StatusCode(head.kind);
  const char* bytes = connection->head.Bytes();
  if (scan) {
    RequestLine line = SplitRequestLine(bytes + scan->lineStart, scan->length - scan->lineStart);
    entry.requestLine = line.method;
    entry.requestLineLength = static_cast<size_t>(line.lineEnd - line.method);
    HeaderField referer = FindHeaderField(bytes, *scan, "Referer");
    HeaderField agent = FindHeaderField(bytes, *scan, "User-Agent");
    if (referer.value) {
      entry.referer = referer.value;
      entry.refererLength = static_cast<size_t>(referer.valueEnd - referer.value);
    }
    if (agent.value) {
      entry.userAgent = agent.value;
      entry.userAgentLength = static_cast<size_t>(agent.valueEnd - agent.value);
    }
  } else {
    // A head that never ended: its first line as far as it came.
    size_t size = connection->head.Size();
    // Without a newline everything received counts, so "GET / HT" is logged as it stands; the
    // length test below keeps an empty first line from reading before the buffer.
    const void* end = std::memchr(bytes, '\n', size);
    size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - bytes) : size;
    if (length > 0 && bytes[length - 1] == '\r') --length;
    entry.requestLine = bytes;
    entry.requestLineLength = length;
  }
  AccessLogLineParts(entry, &connection->logLine, &connection->logCountAt);
}

void LogEndedAnswer(ConnectionRecord* connection) {
  // An empty line means no answer was noted or it is already logged. Clearing it at the end is
  // what keeps CloseConnection, which calls this too, from logging an answer twice.
  if (connection->logLine.empty() || !accessLog) return;
  std::string& line = connection->logLine;
  InsertBodyBytes(&line, connection->logCountAt, connection->bytesSent - connection->answerBodyStart);
  accessLog->Append(line.data(), line.size());
  line.clear();
}

void OpenAccessLog() {
  // The command line wins over the stored setting, which is read only when no path was given
  // there.
  std::string path = accessLogFromCommandLine.empty() ? StoredAccessLogPath() : accessLogFromCommandLine;
  if (path.empty()) return;
  std::string error;
  accessLog = AccessLog::Open(path, &error);
  if (!accessLog) {
    std::fprintf(stderr, "Journal d'accès %s : ouverture impossible (%s) ; rien n'est journalisé.\n", path.c_str(),
                 error.c_str());
    return;
  }
  // Installed only once the log is open, so without a log SIGHUP keeps its previous effect.
  // SA_RESTART lets restartable system calls resume after the handler.
  struct sigaction action = {};
  action.sa_handler = OnHangUp;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGHUP, &action, nullptr);
}

// The destructor writes the remaining lines before closing; from then on LogEndedAnswer finds a
// null log and does nothing.
void CloseAccessLog() { accessLog.reset(); }

}  // namespace brimfell
