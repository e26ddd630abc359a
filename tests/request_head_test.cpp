// Request heads: when one is complete, the size limit, the method, the
// header fields the answers depend on, whether the connection persists after
// the answer, and the bytes kept past a head for the next request.
#include "server/http/request_head.h"

#include <gtest/gtest.h>

#include <string>

namespace brimfell {
namespace {

struct HeadCase {
  std::string bytes;
  HeadState state;
  size_t lineStart;
  size_t length;  // Complete only.
};

TEST(RequestHead, IsCompleteAtItsEmptyLineOrAtOnceWithoutAVersion) {
  const HeadCase cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", HeadState::Complete, 0, 27},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody bytes", HeadState::Complete, 0, 27},
      {"GET / HTTP/1.1\nHost: x\n\n", HeadState::Complete, 0, 24},
      {"GET / HTTP/1.1\r\nHost: x\n\r\n", HeadState::Complete, 0, 26},
      {"GET / HTTP/1.1\r\n\r\n", HeadState::Complete, 0, 18},
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadState::Incomplete, 0, 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r", HeadState::Incomplete, 0, 0},
      {"GET / HTTP/1.1\r\n", HeadState::Incomplete, 0, 0},
      {"GET / HTTP/1.1", HeadState::Incomplete, 0, 0},
      {"GET / HTT", HeadState::Incomplete, 0, 0},
      // Without a version the line is the request, ended or cut, as always.
      {"GET /x", HeadState::Complete, 0, 6},
      {"GET /x\r\n", HeadState::Complete, 0, 8},
      {"GET /x\n", HeadState::Complete, 0, 7},
      {"GET /x\r\nHost: y\r\n", HeadState::Complete, 0, 8},
      {"GET", HeadState::Complete, 0, 3},
      {"GET\r\n", HeadState::Complete, 0, 5},
      // Empty lines before the request line are skipped.
      {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", HeadState::Complete, 4, 22},
      {"\n\nGET /x", HeadState::Complete, 2, 8},
      {"\r\n", HeadState::Incomplete, 2, 0},
      {"\r\n\r", HeadState::Incomplete, 2, 0},
      {"", HeadState::Incomplete, 0, 0},
  };
  for (const HeadCase& c : cases) {
    HeadScan scan = ScanRequestHead(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(scan.state, c.state) << c.bytes;
    EXPECT_EQ(scan.lineStart, c.lineStart) << c.bytes;
    if (c.state == HeadState::Complete) {
      EXPECT_EQ(scan.length, c.length) << c.bytes;
    }
  }
}

// A head of exactly total bytes: the request line, one field padded to fit,
// the empty line.
std::string HeadOfSize(size_t total) {
  std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
  head += std::string(total - head.size() - 4, 'p');
  head += "\r\n\r\n";
  return head;
}

TEST(RequestHead, HoldsAtMostTheLimit) {
  EXPECT_EQ(kMaxRequestHead, 8192u);
  std::string fits = HeadOfSize(kMaxRequestHead);
  ASSERT_EQ(fits.size(), kMaxRequestHead);
  HeadScan scan = ScanRequestHead(fits.data(), fits.size());
  EXPECT_EQ(scan.state, HeadState::Complete);
  EXPECT_EQ(scan.length, kMaxRequestHead);
  // Bytes after a head that fits do not make it too large.
  std::string followed = fits + "trailing body";
  EXPECT_EQ(ScanRequestHead(followed.data(), followed.size()).state, HeadState::Complete);

  std::string over = HeadOfSize(kMaxRequestHead + 1);
  EXPECT_EQ(ScanRequestHead(over.data(), over.size()).state, HeadState::TooLarge);
  // Seen as soon as the limit is reached without an end in sight.
  EXPECT_EQ(ScanRequestHead(over.data(), kMaxRequestHead).state, HeadState::TooLarge);
  EXPECT_EQ(ScanRequestHead(over.data(), kMaxRequestHead - 1).state, HeadState::Incomplete);
  // Empty lines count towards the limit; so does a request line never ended.
  std::string blankLines(kMaxRequestHead, '\n');
  EXPECT_EQ(ScanRequestHead(blankLines.data(), blankLines.size()).state, HeadState::TooLarge);
  std::string longLine = "GET /" + std::string(kMaxRequestHead, 'a');
  EXPECT_EQ(ScanRequestHead(longLine.data(), longLine.size()).state, HeadState::TooLarge);
}

TEST(RequestHead, BufferGathersAHeadOverSeveralReceives) {
  std::string head = "\r\nGET /a.txt HTTP/1.1\r\nRange: bytes=0-1\r\n\r\nextra";
  RequestHeadBuffer buffer;
  HeadScan scan;
  size_t given = 0;
  // Cut inside the version, inside a field and just before the empty line.
  for (size_t piece : {1u, 14u, 10u, 16u, 100u}) {
    size_t count = std::min(piece, head.size() - given);
    scan = buffer.Append(head.data() + given, count);
    given += count;
    if (given < 43) {
      EXPECT_EQ(scan.state, HeadState::Incomplete) << given;
    }
  }
  ASSERT_EQ(scan.state, HeadState::Complete);
  EXPECT_EQ(std::string(buffer.Bytes() + scan.lineStart, scan.length - scan.lineStart),
            "GET /a.txt HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n");
  HeaderField range = FindHeaderField(buffer.Bytes(), scan, "Range");
  EXPECT_EQ(std::string(range.value, range.valueEnd), "bytes=0-1");

  // What does not fit is dropped, and the head is then too large.
  RequestHeadBuffer full;
  std::string over = HeadOfSize(kMaxRequestHead + 100);
  EXPECT_EQ(full.Append(over.data(), 4000).state, HeadState::Incomplete);
  EXPECT_EQ(full.Append(over.data() + 4000, over.size() - 4000).state, HeadState::TooLarge);
  EXPECT_EQ(full.Size(), kMaxRequestHead);
  full.Clear();
  EXPECT_EQ(full.Append("GET /", 5).state, HeadState::Complete);
}

struct MethodCase {
  const char* line;
  RequestMethod method;
};

TEST(RequestHead, ClassifiesTheMethod) {
  const MethodCase cases[] = {
      {"GET / HTTP/1.1", RequestMethod::Get},          {"GET", RequestMethod::Get},
      {"HEAD / HTTP/1.1", RequestMethod::Head},        {"HEAD\t/x", RequestMethod::Head},
      {"get / HTTP/1.1", RequestMethod::NotAllowed},   {"Head / HTTP/1.1", RequestMethod::NotAllowed},
      {"POST / HTTP/1.1", RequestMethod::NotAllowed},  {"OPTIONS * HTTP/1.1", RequestMethod::NotAllowed},
      {"GETX / HTTP/1.1", RequestMethod::NotAllowed},  {"GE", RequestMethod::NotAllowed},
      {"HEADS /", RequestMethod::NotAllowed},          {" GET / HTTP/1.1", RequestMethod::BadRequest},
      {"\tGET / HTTP/1.1", RequestMethod::BadRequest}, {"\rGET / HTTP/1.1", RequestMethod::BadRequest},
  };
  for (const MethodCase& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(ClassifyMethod(SplitRequestLine(line.data(), line.size())), c.method) << c.line;
  }
}

struct FieldCase {
  const char* head;
  const char* name;
  FieldPresence presence;
  const char* value;
};

TEST(RequestHead, FindsHeaderFieldsByNameInAnyCase) {
  const FieldCase cases[] = {
      {"GET / HTTP/1.1\r\nRange: bytes=0-5\r\n\r\n", "Range", FieldPresence::Once, "bytes=0-5"},
      {"GET / HTTP/1.1\r\nrange:bytes=0-5\r\n\r\n", "Range", FieldPresence::Once, "bytes=0-5"},
      {"GET / HTTP/1.1\r\nRANGE: \t bytes=0-5 \t\r\n\r\n", "Range", FieldPresence::Once, "bytes=0-5"},
      {"GET / HTTP/1.1\nHost: h\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\n\n", "If-Modified-Since",
       FieldPresence::Once, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {"GET / HTTP/1.1\r\nRange:\r\n\r\n", "Range", FieldPresence::Once, ""},
      {"GET / HTTP/1.1\r\nRange: a\r\nRange: b\r\n\r\n", "Range", FieldPresence::Repeated, nullptr},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
      // Not a field of that name: a longer or shorter name, a blank before
      // the colon, a folded line, the request line, what follows the head.
      {"GET / HTTP/1.1\r\nRanges: x\r\nRang: y\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
      {"GET / HTTP/1.1\r\nRange : x\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
      {"GET / HTTP/1.1\r\nX-A: 1\r\n Range: x\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
      {"GET /Range: HTTP/1.1\r\n\r\n", "GET /Range", FieldPresence::Absent, nullptr},
      {"GET / HTTP/1.1\r\n\r\nRange: bytes=0-1\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
      // Empty lines before the request line hide nothing.
      {"\r\nGET / HTTP/1.1\r\nRange: r\r\n\r\n", "Range", FieldPresence::Once, "r"},
      // A line without a version has no fields.
      {"GET /x\r\nRange: bytes=0-1\r\n\r\n", "Range", FieldPresence::Absent, nullptr},
  };
  for (const FieldCase& c : cases) {
    std::string head = c.head;
    HeadScan scan = ScanRequestHead(head.data(), head.size());
    ASSERT_EQ(scan.state, HeadState::Complete) << c.head;
    HeaderField field = FindHeaderField(head.data(), scan, c.name);
    EXPECT_EQ(field.presence, c.presence) << c.head;
    if (c.presence == FieldPresence::Once) {
      EXPECT_EQ(std::string(field.value, field.valueEnd), c.value) << c.head;
    }
  }
}

// After an answer on a persistent connection, a line cut before its end
// waits (its version may still come); an ended one without a version is
// still a request of its own, and a head with a version is read as always.
TEST(RequestHead, ACutLineWaitsWhenTold) {
  const struct {
    std::string bytes;
    HeadState state;
  } cases[] = {
      {"GET /x", HeadState::Incomplete},
      {"GET /x\r", HeadState::Incomplete},
      {"GET /x\r\n", HeadState::Complete},
      {"GET /x\n", HeadState::Complete},
      {"GET / HTTP/1.1\r\n\r\n", HeadState::Complete},
      {"GET / HTTP/1.1\r\n", HeadState::Incomplete},
      {std::string(kMaxRequestHead, 'x'), HeadState::TooLarge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScanRequestHead(c.bytes.data(), c.bytes.size(), true).state, c.state) << c.bytes;
  }
}

TEST(RequestHead, AllowsTheNextRequestOnlyWhereTheStreamStaysClear) {
  const struct {
    const char* head;
    bool persists;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true},
      {"GET / HTTP/1.2\r\n\r\n", true},
      {"GET / HTTP/1.10\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: closed, xclose\r\n\r\n", true},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
      {"GET / HTTP/1.\r\n\r\n", false},
      {"GET / HTTP/2.0\r\n\r\n", false},
      {"GET / http/1.1\r\n\r\n", false},
      {"GET /\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nconnection: CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: Upgrade,close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    std::string head = c.head;
    HeadScan scan = ScanRequestHead(head.data(), head.size());
    ASSERT_EQ(scan.state, HeadState::Complete) << c.head;
    RequestLine line = SplitRequestLine(head.data() + scan.lineStart, scan.length - scan.lineStart);
    EXPECT_EQ(RequestAllowsNextRequest(head.data(), scan, line), c.persists) << c.head;
  }
}

TEST(RequestHead, TheBytesPastAnAnsweredHeadStartTheNext) {
  RequestHeadBuffer buffer;
  const std::string first = "GET /a HTTP/1.1\r\n\r\n";
  const std::string second = "GET /b HTTP/1.1\r\n\r\n";
  HeadScan scan = buffer.Append((first + second + "GET /c").data(), first.size() + second.size() + 6);
  ASSERT_EQ(scan.state, HeadState::Complete);
  EXPECT_EQ(scan.length, first.size());
  buffer.Consume(scan.length);
  scan = buffer.Scan(true);
  ASSERT_EQ(scan.state, HeadState::Complete);
  EXPECT_EQ(std::string(buffer.Bytes(), scan.length), second);
  buffer.Consume(scan.length);
  EXPECT_EQ(buffer.Scan(true).state, HeadState::Incomplete) << "GET /c waits for its end";
  EXPECT_EQ(buffer.RoomSize(), kMaxRequestHead - 6);
  std::string rest = " HTTP/1.1\r\n\r\n";
  rest.copy(buffer.Room(), rest.size());
  buffer.Grow(rest.size());
  scan = buffer.Scan(true);
  ASSERT_EQ(scan.state, HeadState::Complete);
  EXPECT_EQ(std::string(buffer.Bytes(), scan.length), "GET /c HTTP/1.1\r\n\r\n");
}

}  // namespace
}  // namespace brimfell
