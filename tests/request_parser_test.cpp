// Request-line reading: which lines are answered and which path they carry.
#include <gtest/gtest.h>
#include <string>

#include "server/http/request_parser.h"

namespace brimfell {
namespace {

// Runs request lines through SplitRequestLine and compares the tokens it hands back as pointer
// pairs, a table row at a time. One table asks whether a line counts as a GET and which path it
// carries, the other reads method, path and version whatever the method is. The last test gives
// the scanning helpers ranges that may end before their text does.
struct LineCase {
  const char* bytes;
  bool answered;
  const char* path;
};

TEST(RequestParser, SplitsMethodAndPath) {
  const LineCase cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true, "/"},
      {"GET\r\n", true, ""},
      {"GET", true, ""},
      {"GET  \t/a.txt\tHTTP/1.0\r\n", true, "/a.txt"},
      {"GET /a%20b.txt HTTP/1.1\r\n", true, "/a%20b.txt"},
      {"GET /index.html?x=1 HTTP/1.1\n", true, "/index.html?x=1"},
      {"GET /cut-short", true, "/cut-short"},
      {"HEAD / HTTP/1.1\r\n", false, nullptr},
      {"get / HTTP/1.1\r\n", false, nullptr},
      {" GET / HTTP/1.1\r\n", false, nullptr},
      {"\r\nGET / HTTP/1.1\r\n", false, nullptr},
      {"G / HTTP/1.1\r\n", false, nullptr},
      {"GE / HTTP/1.1\r\n", false, nullptr},
      {"GETX / HTTP/1.1\r\n", false, nullptr},
      {"", false, nullptr},
  };
  for (const LineCase& c : cases) {
    std::string bytes = c.bytes;
    RequestLine line = SplitRequestLine(bytes.data(), bytes.size());
    EXPECT_EQ(line.isGet, c.answered) << c.bytes;
    // Rows that are not answered hold a null path, which must not reach the comparison with a
    // std::string.
    if (c.answered) {
      EXPECT_EQ(std::string(line.path, line.pathEnd), c.path) << c.bytes;
    }
  }
}

struct TokenCase {
  const char* bytes;
  const char* method;
  const char* path;
  const char* version;
};

// The last row shows that a leading blank is not skipped: the method comes out empty, so GET moves
// into the path and / into the version.
TEST(RequestParser, FindsEveryTokenWhateverTheMethod) {
  const TokenCase cases[] = {
      {"HEAD /a HTTP/1.1\r\n", "HEAD", "/a", "HTTP/1.1"},
      {"post\t/x\tHTTP/1.0 extra\r\n", "post", "/x", "HTTP/1.0"},
      {"GET /x\r\nHost: h\r\n", "GET", "/x", ""},
      {"GET /x ", "GET", "/x", ""},
      {"GET /x HTT", "GET", "/x", "HTT"},
      {" GET / HTTP/1.1\r\n", "", "GET", "/"},
  };
  for (const TokenCase& c : cases) {
    std::string bytes = c.bytes;
    RequestLine line = SplitRequestLine(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(line.method, line.methodEnd), c.method) << c.bytes;
    EXPECT_EQ(std::string(line.path, line.pathEnd), c.path) << c.bytes;
    EXPECT_EQ(std::string(line.version, line.versionEnd), c.version) << c.bytes;
  }
}

TEST(RequestParser, ScannersStopAtTheEnd) {
  const char text[] = "ab \t\r\ncd";
  const char* end = text + 2;  // Only "ab".
  // The CR at offset 4 lies past this end, so a scan that ran on would return text + 4 instead.
  EXPECT_EQ(FindLineEnd(text, end), end);
  EXPECT_EQ(FindBlank(text, end), end);
  EXPECT_EQ(SkipBlanks(text + 2, text + 4), text + 4);
  EXPECT_EQ(FindLineEnd(text, text + sizeof text - 1), text + 4);
  EXPECT_EQ(FindBlank(text, text + 8), text + 2);
}

}  // namespace
}  // namespace brimfell
