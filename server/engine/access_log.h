// The access log: one line per answered request in the Combined Log Format
// (client, time in UTC, request line, status, body bytes sent, Referer,
// User-Agent), every byte a terminal or a parser could take for something
// else escaped. The worker gathers the lines and writes them in batches:
// when it looks for new events at least kAccessLogFlushMs after the last
// write, or with half its buffer full, so that a request costs no write of
// its own under load; an idle worker is woken by the next time-out sweep (a
// second at most), which writes what is left. SIGHUP has the file opened
// again under its name (after logrotate has moved it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ip_address.h"

namespace brimfell {

struct ConnectionRecord;
struct HeadScan;
struct ResponseHead;

// Lines gathered between two writes: some 300 lines of a usual client.
constexpr size_t kAccessLogBuffer = 65536;
// The longest a line waits in the buffer while the worker is busy: a reader
// of the log sees it at once, and ten writes a second cost nothing.
constexpr int64_t kAccessLogFlushMs = 100;
// Request line, Referer and User-Agent bytes logged, each: beyond, only a
// probe's flood, cut and marked "..." so that a line stays one line to read.
constexpr size_t kMaxLoggedField = 2048;

// What a line says of one exchange; the texts as received.
struct AccessLogEntry {
  platform::IpAddress client;
  int64_t unixSeconds = 0;
  const char* requestLine = nullptr;  // Null: none could be read ("-").
  size_t requestLineLength = 0;
  int status = 0;
  int64_t bodyBytes = 0;
  const char* referer = nullptr;  // Null: absent ("-").
  size_t refererLength = 0;
  const char* userAgent = nullptr;  // Null: absent ("-").
  size_t userAgentLength = 0;
};

// The line of entry, its newline included. The body's byte count sits
// between the head (everything up to the status and a blank) and the tail,
// which are made when the answer starts; the count is known at its end.
std::string AccessLogLine(const AccessLogEntry& entry);
void AccessLogLineParts(const AccessLogEntry& entry, std::string* line, size_t* countAt);

class AccessLog {
public:
  // "-" is standard output (the journal, under systemd). Null, with the
  // reason in *error, when the file cannot be opened for appending.
  static std::unique_ptr<AccessLog> Open(const std::string& path, std::string* error);
  ~AccessLog();

  // Any worker's, each call under the log's lock: the workers' lines share
  // one buffer, and each line goes into it whole.
  // A line into the buffer, which is written first when full.
  void Append(const char* line, size_t length);
  // Writes what is gathered; first opens the file again if a SIGHUP asked.
  void Flush();
  // A worker, before it waits for events: Flush, when due (see above).
  void FlushIfDue(int64_t nowMilliseconds);
  // From a signal handler: the next Flush opens the file again.
  static void RequestReopen();

private:
  AccessLog(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  void Reopen();
  void FlushLocked();

  std::mutex lock_;  // Guards everything below.
  std::string path_;
  int fd_;
  std::unique_ptr<char[]> buffer_{new char[kAccessLogBuffer]};
  size_t used_ = 0;
  int64_t lastFlushMs_ = 0;  // Steady clock, as FlushIfDue is given it.
  bool failing_ = false;     // A write failed and was told; told again only after one succeeds.
};

// The worker, as an answer starts: the line's head and tail into the
// connection's record (only while the log is on).
void NoteAnswerForLog(ConnectionRecord* connection, const HeadScan* scan, const ResponseHead& head);
// The worker, as the answer ends (or the connection, when it ends the
// answer early): the line, with the answer's body bytes sent.
void LogEndedAnswer(ConnectionRecord* connection);

// Start-up: the --access-log, else the "access log" setting; nothing when
// neither names a file. SIGHUP then reopens it rather than ending the
// program. The quit sequence closes it once the worker has ended.
void OpenAccessLog();
void CloseAccessLog();

}  // namespace brimfell
