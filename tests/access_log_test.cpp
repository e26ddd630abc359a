// The access log: its lines for a table of entries (hostile bytes escaped,
// absent fields, IPv6 clients, long fields cut), then the lines the real
// engine writes for a table of requests over real sockets, and a reopen.
#include "server/engine/access_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "server/engine/server_state.h"
#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

// Compares log lines as plain text, first from hand-built entries, then from the file a running
// engine has written. For the second part the fixture opens a log in a scratch folder before
// serving starts, the tests send requests over sockets, and most lines are read back once the
// engine is stopped and the log closed. Whole lines can be compared because the expected time is
// the fixed one below.
constexpr char kTime[] = "[14/Nov/2023:22:13:20 +0000]";  // testsupport::kAnswerTime.

// The entry points into request and copies nothing, so the string passed must outlive the entry; a
// temporary would leave requestLine dangling. Referer and User-Agent stay unset, which the cases
// expect to be logged as a bare dash.
AccessLogEntry Entry(const char* client, const std::string& request, int status, int64_t bytes) {
  AccessLogEntry entry;
  EXPECT_TRUE(platform::ParseIpAddress(client, &entry.client));
  entry.unixSeconds = testsupport::kAnswerTime;
  entry.requestLine = request.data();
  entry.requestLineLength = request.size();
  entry.status = status;
  entry.bodyBytes = bytes;
  return entry;
}

TEST(AccessLogLine, EachFieldInTheCombinedFormatWithHostileBytesEscaped) {
  const std::string plain = "GET /a.txt HTTP/1.1";
  const char kHostile[] = "GET /\x1b[31mred\"\\\x7f\xc3\xa9\n\r\0x HTTP/1.1";
  // The explicit length keeps the NUL inside the text and drops only the literal's terminator;
  // built from the pointer alone, the string would end at that NUL and the last escape would go
  // untested.
  const std::string hostile(kHostile, sizeof kHostile - 1);
  const std::string longLine = "GET /" + std::string(3000, 'a') + " HTTP/1.1";
  const std::string agent = "curl/7.88.1", referer = "http://x/\"quoted\"";
  struct Case {
    const char* what;
    AccessLogEntry entry;
    std::string line;
  };
  AccessLogEntry withFields = Entry("192.168.1.20", plain, 200, 1234);
  withFields.referer = referer.data();
  withFields.refererLength = referer.size();
  withFields.userAgent = agent.data();
  withFields.userAgentLength = agent.size();
  AccessLogEntry noLine = Entry("10.0.0.1", plain, 431, 0);
  // Only the pointer goes: requestLineLength still says 19, so the dash must come from the null
  // pointer and not from a zero length.
  noLine.requestLine = nullptr;
  // A body of 0 bytes is expected as a dash, not as 0. In the cut case "GET /" takes 5 bytes of
  // the limit, so kMaxLoggedField - 5 letters fill it and the three dots come on top.
  const Case cases[] = {
      {"every field", withFields,
       std::string("192.168.1.20 - - ") + kTime +
           " \"GET /a.txt HTTP/1.1\" 200 1234 \"http://x/\\\"quoted\\\"\" \"curl/7.88.1\"\n"},
      {"no body, no Referer, no User-Agent", Entry("127.0.0.1", plain, 304, 0),
       std::string("127.0.0.1 - - ") + kTime + " \"GET /a.txt HTTP/1.1\" 304 - - -\n"},
      {"an IPv6 client", Entry("fe80::1%lo", plain, 404, 99),
       std::string("fe80::1%lo - - ") + kTime + " \"GET /a.txt HTTP/1.1\" 404 99 - -\n"},
      {"controls, quote, backslash, DEL, UTF-8, line ends, NUL", Entry("::1", hostile, 404, 5),
       std::string("::1 - - ") + kTime +
           " \"GET /\\x1b[31mred\\\"\\\\\\x7f\\xc3\\xa9\\x0a\\x0d\\x00x HTTP/1.1\" 404 5 - -\n"},
      {"a request line too long, cut", Entry("::1", longLine, 404, 1),
       std::string("::1 - - ") + kTime + " \"GET /" + std::string(kMaxLoggedField - 5, 'a') + "...\" 404 1 - -\n"},
      {"no request line", noLine, std::string("10.0.0.1 - - ") + kTime + " - 431 - - -\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccessLogLine(c.entry), c.line) << c.what;
  }
}

class AccessLogTest : public ServingTest {
protected:
  // The log is open before the base fixture sets up, and TearDown goes the other way round: the
  // base first, the log last. A log that cannot be opened ends the set-up here, before the base
  // part runs.
  void SetUp() override {
    logPath = logs.path() + "/access.log";
    std::string error;
    accessLog = AccessLog::Open(logPath, &error);
    ASSERT_TRUE(accessLog) << error;
    ServingTest::SetUp();
  }
  void TearDown() override {
    ServingTest::TearDown();
    accessLog.reset();
  }
  // Every line written so far: the worker is stopped first, and the log
  // closed, so that all it gathered is in the file.
  std::vector<std::string> LinesOnceStopped() {
    // No request can follow in the same test. The reset in TearDown then finds an empty pointer
    // and does nothing.
    engine.Stop();
    accessLog.reset();
    return testsupport::Lines(testsupport::ReadFileBytes(logPath));
  }

  testsupport::ScratchFolder logs;
  std::string logPath;
};

TEST_F(AccessLogTest, OneLinePerAnsweredRequestWithWhatWasSent) {
  Put("a.txt", "hello");
  const std::string prefix = std::string("127.0.0.1 - - ") + kTime + " ";
  // The number after the status is the body bytes sent, not the file's size: of the 5 bytes of
  // "hello", the range 1-2 logs 2 and the HEAD a dash.
  const struct {
    const char* request;
    std::string line;  // Less the prefix.
  } cases[] = {
      {"GET /a.txt HTTP/1.1\r\nUser-Agent: t/1\r\nReferer: http://r/\r\n\r\n",
       "\"GET /a.txt HTTP/1.1\" 200 5 \"http://r/\" \"t/1\""},
      {"HEAD /a.txt HTTP/1.1\r\n\r\n", "\"HEAD /a.txt HTTP/1.1\" 200 - - -"},
      {"GET /a.txt HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n", "\"GET /a.txt HTTP/1.1\" 206 2 - -"},
      {"GET /a.txt HTTP/1.1\r\nIf-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n\r\n",
       "\"GET /a.txt HTTP/1.1\" 304 - - -"},
      {"POST /a.txt HTTP/1.1\r\n\r\n", "\"POST /a.txt HTTP/1.1\" 405 - - -"},
      {" GET / HTTP/1.1\r\n\r\n", "\" GET / HTTP/1.1\" 400 - - -"},
      {"GET /a\x1b]0;owned\x07.txt HTTP/1.1\r\nUser-Agent: \"x\\\xff\r\n\r\n",
       "\"GET /a\\x1b]0;owned\\x07.txt HTTP/1.1\" 404 "},  // The page's length follows.
      {"GET /sub HTTP/1.1\r\n\r\n", "\"GET /sub HTTP/1.1\" 301 - - -"},
  };
  // Makes sub a folder, which the 301 case needs; it has to exist before the loop sends the
  // requests.
  Put("sub/x", "x");
  // One exchange after another, in table order, so that line i belongs to case i.
  for (const auto& c : cases) Exchange(c.request);
  Exchange("GET /" + std::string(9000, 'z'));  // A head past the limit: 431.
  std::vector<std::string> lines = LinesOnceStopped();
  // The extra line is that of the oversized head, which is not in the table.
  ASSERT_EQ(lines.size(), std::size(cases) + 1) << testsupport::ReadFileBytes(logPath);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The length of the 404 page is not fixed here, so the line is checked from both ends around
    // it: up to the status, then the missing Referer and the escaped User-Agent.
    if (cases[i].line.ends_with(" 404 ")) {
      EXPECT_TRUE(lines[i].starts_with(prefix + cases[i].line)) << lines[i];
      EXPECT_TRUE(lines[i].ends_with(" - \"\\\"x\\\\\\xff\"")) << lines[i];
    } else {
      EXPECT_EQ(lines[i], prefix + cases[i].line);
    }
  }
  // The request line never ended, yet what came of it is logged, cut with three dots like any long
  // field.
  EXPECT_TRUE(lines.back().starts_with(prefix + "\"GET /zzzz")) << lines.back().substr(0, 80);
  EXPECT_TRUE(lines.back().ends_with("...\" 431 - - -")) << lines.back().substr(lines.back().size() - 40);
}

// Each request on a persistent connection has its own line, written as its
// answer ends (not when the connection does), with that answer's bytes.
TEST_F(AccessLogTest, EachAnswerOnAConnectionHasALineOfItsOwn) {
  Put("a.txt", "hello");
  Put("b.txt", "bye");
  // Kept outside the lambda so that the connection outlives it and is closed only after the lines
  // have been seen in the file.
  int fd = -1;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    fd = testsupport::ConnectLoopback(port);
    // All three requests go out in one write, so the later ones may already be waiting while the
    // first is answered.
    testsupport::SendAll(fd, "GET /a.txt HTTP/1.1\r\n\r\nHEAD /a.txt HTTP/1.1\r\n\r\nGET /b.txt HTTP/1.1\r\n\r\n");
    testsupport::AnswerReader reader(fd);
    reader.Next();
    // The flag goes with the HEAD answer, which has no body to read whatever length its header
    // gives.
    reader.Next(true);
    reader.Next();
  }));
  // The connection is still open: the lines are there all the same.
  EXPECT_TRUE(testsupport::RunEventLoopUntil(
      [&] { return testsupport::Lines(testsupport::ReadFileBytes(logPath)).size() == 3; }));
  ::close(fd);
  std::vector<std::string> lines = LinesOnceStopped();
  ASSERT_EQ(lines.size(), 3u);
  // The counts 5, dash and 3 show that each line has its own answer's bytes and not a running
  // total for the connection.
  EXPECT_TRUE(lines[0].ends_with("\"GET /a.txt HTTP/1.1\" 200 5 - -")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("\"HEAD /a.txt HTTP/1.1\" 200 - - -")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("\"GET /b.txt HTTP/1.1\" 200 3 - -")) << lines[2];
}

TEST_F(AccessLogTest, AReopenRequestMovesTheLinesToTheFileNowUnderTheName) {
  Put("a.txt", "hello");
  Exchange("GET /a.txt HTTP/1.1\r\n\r\n");
  // As logrotate does: the file is moved, then the server is told.
  EXPECT_TRUE(testsupport::RunEventLoopUntil([&] { return !testsupport::ReadFileBytes(logPath).empty(); }));
  // The wait above makes sure the first line is in the file before it moves. A rename does not
  // touch an open descriptor, so without a reopen later lines would still go to the moved file.
  ASSERT_EQ(std::rename(logPath.c_str(), (logPath + ".1").c_str()), 0);
  // Asked before the second request, whose line must already land in the new file.
  AccessLog::RequestReopen();
  Exchange("HEAD /a.txt HTTP/1.1\r\n\r\n");
  std::vector<std::string> now = LinesOnceStopped();
  std::vector<std::string> before = testsupport::Lines(testsupport::ReadFileBytes(logPath + ".1"));
  // One line in each file: neither was lost in the change, and neither was written twice.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_NE(before[0].find("\"GET /a.txt HTTP/1.1\" 200 5"), std::string::npos) << before[0];
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0].find("\"HEAD /a.txt HTTP/1.1\" 200 -"), std::string::npos) << now[0];
}

}  // namespace
}  // namespace brimfell
