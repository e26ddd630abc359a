// Tests of the mirror's HTTP client against loopback servers that answer as
// each test tells them, and of the HTTP date parser on a table of dates.
#include "mirror/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/loopback_http_server.h"
#include "tests/mirror_site.h"
#include "tests/test_support.h"

namespace {

using brimfell::CloseInternet;
using brimfell::CloseUrl;
using brimfell::InternetHandle;
using brimfell::OpenInternet;
using brimfell::OpenUrl;
using brimfell::QueryContentLength;
using brimfell::QueryLastModified;
using brimfell::QueryStatusCode;
using brimfell::ReadUrl;
using brimfell::UrlHandle;
using loopback::HttpReply;
using loopback::HttpServer;
using loopback::ReceivedRequest;
using Framing = loopback::HttpReply::Framing;

using testsupport::Pattern;

// Both results start at 1, a value no test expects, so one that was never assigned cannot pass for
// a clean end (0) or a failure (-1).
struct BodyRead {
  std::string bytes;
  int64_t last = 1;      // The read that ended it: 0 or -1.
  size_t largest = 0;    // Largest piece handed over.
  int64_t afterEnd = 1;  // One more read after the end.
};

// Reads until ReadUrl gives 0 or less, then asks once more, so that a test can check that an end
// or a failure stays one on the next call. A request that failed from the start gives empty bytes
// and last -1, which the HTTPS test relies on. The request stays open for the caller to close.
BodyRead ReadBody(UrlHandle request) {
  BodyRead read;
  char buffer[3 * brimfell::kMaxUrlRead];  // More than a piece, so the cap is the client's.
  for (;;) {
    int64_t n = ReadUrl(request, buffer, sizeof buffer);
    // End and failure leave the loop together, and last keeps them apart. A negative count never
    // reaches the casts below, where it would become a huge size_t.
    if (n <= 0) {
      read.last = n;
      break;
    }
    read.largest = std::max(read.largest, static_cast<size_t>(n));
    read.bytes.append(buffer, static_cast<size_t>(n));
  }
  read.afterEnd = ReadUrl(request, buffer, sizeof buffer);
  return read;
}

// The environment's proxies would take loopback requests elsewhere, and its
// certificate authorities are not the tests' own.
class HttpClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) environment_.Unset(name);
    environment_.Unset("SSL_CERT_FILE");
  }
  // Knows only the shared session: a test that calls OpenInternet itself has to close that handle
  // itself.
  void TearDown() override {
    if (internet_) CloseInternet(internet_);
  }
  // Opens the session on the first call and gives the same one afterwards, so timeouts count only
  // on that first call and are ignored later. A test that needs its own must pass them the first
  // time, as the silent server test does.
  InternetHandle Internet(const brimfell::HttpTimeouts& timeouts = {}) {
    if (!internet_) internet_ = OpenInternet(timeouts);
    return internet_;
  }

  static constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                    "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  testsupport::ScopedEnvironment environment_;
  InternetHandle internet_ = nullptr;
};

// Many refused rows are one change away from an accepted one: a one-digit day, a long weekday in
// the short form, another zone. The lower limit follows from FileTime, whose 0 is the start of
// 1601: a date in 1600 would lie before it and is refused. 23:59:60 is taken as the following
// midnight, here the first second of 2009.
TEST(HttpDate, ReadsTheThreeFormsAndRefusesTheRest) {
  const platform::FileTime nov6 = platform::FileTimeFromUnix(784111777);  // 1994-11-06 08:49:37 UTC.
  struct Case {
    const char* text;
    bool valid;
    platform::FileTime expected;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, nov6},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, nov6},
      {"Sun Nov  6 08:49:37 1994", true, nov6},
      {"Sun Nov 06 08:49:37 1994", true, nov6},
      {"  sun, 06 nov 1994 08:49:37 gmt \t", true, nov6},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, platform::kUnixEpochAsFileTime},
      {"Mon, 01 Jan 1601 00:00:00 GMT", true, 0},
      {"Tue, 29 Feb 2000 23:59:59 GMT", true, platform::FileTimeFromUnix(951868799)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", true, platform::FileTimeFromUnix(253402300799LL)},
      {"Wed, 31 Dec 2008 23:59:60 GMT", true, platform::FileTimeFromUnix(1230768000)},  // A leap second.
      {"", false, 0},
      {"yesterday", false, 0},
      {"Sun, 06 Nov 1994 08:49:37", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 CET", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", false, 0},
      {"Sun, 6 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nvm 1994 08:49:37 GMT", false, 0},
      {"Sun, 32 Dec 1994 08:49:37 GMT", false, 0},
      {"Sun, 29 Feb 1900 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:60:00 GMT", false, 0},
      {"Sun, 06 Nov 1600 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 94 08:49:37 GMT", false, 0},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06-Nov-94 08:49:37 GMT", false, 0},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", false, 0},
      {"1994-11-06T08:49:37Z", false, 0},
      {"784111777", false, 0},
  };
  for (const Case& c : cases) {
    // The start value matches no accepted row, so the second check proves that a refused text
    // leaves the caller's variable as it was. The 0 in the refused rows is never compared.
    platform::FileTime time = 12345;
    EXPECT_EQ(brimfell::ParseHttpDate(c.text, &time), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(time, c.valid ? c.expected : 12345u) << '"' << c.text << '"';
  }
}

int ThisYear() {
  std::time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  return utc.tm_year + 1900;
}

// The parser reads the clock itself: a pass that a new year interrupts (the
// clock's year not the same after it as before) is made again, so that the
// expectation and the parser always count from the same year.
TEST(HttpDate, TwoDigitYearsLieWithinFiftyYearsAhead) {
  for (int pass = 0; pass < 2; ++pass) {
    int thisYear = ThisYear();
    std::vector<std::pair<platform::FileTime, platform::FileTime>> parsed;  // Two digits, four digits.
    // The offsets surround the edges of the window. If this year is 2024, 50 ahead is written 74
    // and means 2074, while 51 ahead is written 75 and must come back as 1975, the same year that
    // -49 gives.
    for (int ahead : {-49, -1, 0, 1, 49, 50, 51, 99}) {
      int year = thisYear + ahead;
      char text[64];
      // Both texts say Monday whatever day 1 March falls on, so the test also needs a parser that
      // does not check the weekday against the date.
      std::snprintf(text, sizeof text, "Monday, 01-Mar-%02d 00:00:00 GMT", year % 100);
      platform::FileTime time = 0;
      ASSERT_TRUE(brimfell::ParseHttpDate(text, &time)) << text;
      int expectedYear = ahead > 50 ? year - 100 : year;
      std::snprintf(text, sizeof text, "Mon, 01 Mar %04d 00:00:00 GMT", expectedYear);
      platform::FileTime expected = 0;
      ASSERT_TRUE(brimfell::ParseHttpDate(text, &expected));
      parsed.emplace_back(time, expected);
    }
    // The pairs are compared only here, after the clock was read a second time. Checks inside the
    // loop would already have reported failures for a pass that is to be thrown away.
    if (ThisYear() != thisYear) continue;
    for (const auto& [time, expected] : parsed) EXPECT_EQ(time, expected) << "counted from " << thisYear;
    return;
  }
  FAIL() << "the year changed during both passes";
}

// The sizes lie around the edge of a piece: 8192 bytes fill one exactly, 8193 leave a single byte
// for the second. An empty body must end on the first read with 0, not count as a failure.
TEST_F(HttpClientTest, BodiesArriveWholeInPiecesOfAtMost8192Bytes) {
  struct Case {
    Framing framing;
    size_t size;
    size_t pieceSize;
  } cases[] = {
      {Framing::Length, 0, 0},    {Framing::Length, 1, 0},         {Framing::Length, 8192, 0},
      {Framing::Length, 8193, 0}, {Framing::Length, 1000003, 0},   {Framing::Length, 100000, 777},
      {Framing::Chunked, 0, 0},   {Framing::Chunked, 50000, 3000}, {Framing::Chunked, 300000, 20000},
      {Framing::Close, 70001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "framing " << static_cast<int>(c.framing) << ", " << c.size << " bytes");
    std::string body = Pattern(c.size);
    HttpServer server([&](const ReceivedRequest&) {
      HttpReply reply;
      reply.body = body;
      reply.framing = c.framing;
      reply.pieceSize = c.pieceSize;
      return reply;
    });
    InternetHandle internet = OpenInternet();
    UrlHandle request = OpenUrl(internet, server.Url("/file").c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(QueryStatusCode(request), 200);
    // Only an announced length is known before the body is read. Unknown is -1 and not 0, because
    // 0 is a real length, as the first case shows.
    EXPECT_EQ(QueryContentLength(request), c.framing == Framing::Length ? static_cast<int64_t>(c.size) : -1);
    BodyRead read = ReadBody(request);
    EXPECT_EQ(read.last, 0);
    EXPECT_EQ(read.afterEnd, 0);
    EXPECT_LE(read.largest, brimfell::kMaxUrlRead);
    EXPECT_TRUE(read.bytes == body) << "got " << read.bytes.size() << " bytes";
    CloseUrl(request);
    CloseInternet(internet);
  }
}

// The server breaks off after 30000 of 100000 bytes. With a length the client can count what is
// missing, and with chunks the absent last chunk gives it away. Framing::Close has no row, since
// there a closed connection is the regular end of a body.
TEST_F(HttpClientTest, ABodyThatStopsShortIsAFailedReadNotAnEnd) {
  struct Case {
    const char* what;
    Framing framing;
  } cases[] = {{"announced length", Framing::Length}, {"chunks without the last one", Framing::Chunked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = Pattern(100000);
    HttpServer server([&](const ReceivedRequest&) {
      HttpReply reply;
      reply.body = body;
      reply.framing = c.framing;
      reply.pieceSize = 10000;
      reply.cutAfter = 30000;
      return reply;
    });
    UrlHandle request = OpenUrl(Internet(), server.Url("/cut").c_str());
    ASSERT_NE(request, nullptr);
    BodyRead read = ReadBody(request);
    EXPECT_EQ(read.last, -1);
    EXPECT_EQ(read.afterEnd, -1);
    EXPECT_TRUE(read.bytes == body.substr(0, read.bytes.size())) << "what came is the body's start";
    EXPECT_LE(read.bytes.size(), 30000u);
    CloseUrl(request);
  }
}

// Following the Location would show twice: the body would be "redirected", and the server would
// have logged a second request. The header goes out with 200, 404 and 500 as well, so its mere
// presence must change nothing.
TEST_F(HttpClientTest, StatusIsANumberAndRedirectionsAreNotFollowed) {
  for (const char* status : {"200 OK", "404 Not Found", "302 Found", "301 Moved Permanently", "500 Oops"}) {
    HttpServer server([&](const ReceivedRequest& r) {
      HttpReply reply;
      if (r.requestLine.find("/elsewhere") != std::string::npos) {
        reply.body = "redirected";
        return reply;
      }
      reply.status = status;
      reply.headers = {"Location: /elsewhere"};
      reply.body = "answer body";
      return reply;
    });
    UrlHandle request = OpenUrl(Internet(), server.Url("/asked").c_str());
    ASSERT_NE(request, nullptr) << status;
    EXPECT_EQ(QueryStatusCode(request), std::atoi(status));
    EXPECT_EQ(ReadBody(request).bytes, "answer body") << status;
    CloseUrl(request);
    ASSERT_EQ(server.Requests().size(), 1u) << status;
    EXPECT_EQ(server.Requests()[0].requestLine, "GET /asked HTTP/1.1");
  }
}

// The test makes no claim about what OpenUrl returns here, only that each query on the result
// reports a failure. The URLs fail for different reasons: a port with no listener, a name under
// .invalid, which is reserved never to resolve, schemes the client does not take, and text that is
// no URL.
TEST_F(HttpClientTest, NoAnswerIsStatus0AndAFailedRead) {
  std::string closed = "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/x";
  for (const std::string& url : {closed, std::string("http://name.invalid/x"), std::string("file:///etc/hostname"),
                                 std::string("ftp://127.0.0.1/x"), std::string("not a url")}) {
    UrlHandle request = OpenUrl(Internet(), url.c_str());
    EXPECT_EQ(QueryStatusCode(request), 0) << url;
    platform::FileTime time = 0;
    EXPECT_FALSE(QueryLastModified(request, &time)) << url;
    EXPECT_EQ(QueryContentLength(request), -1) << url;
    char piece[16];
    EXPECT_EQ(ReadUrl(request, piece, sizeof piece), -1) << url;
    CloseUrl(request);
  }
  EXPECT_EQ(OpenUrl(nullptr, "http://127.0.0.1/"), nullptr);
  EXPECT_EQ(QueryStatusCode(nullptr), 0);
}

TEST_F(HttpClientTest, SendsAPlainGetAndHandsOverEncodedBodiesAsSent) {
  // The length is given because the data holds zero bytes: without it the string would end at the
  // first one, after three bytes.
  std::string gzipped("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00\x00\x00",
                      23);
  HttpServer server([&](const ReceivedRequest&) {
    HttpReply reply;
    reply.headers = {"Content-Encoding: gzip"};
    reply.body = gzipped;
    return reply;
  });
  UrlHandle request = OpenUrl(Internet(), server.Url("/packed.bin").c_str());
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(ReadBody(request).bytes == gzipped);
  CloseUrl(request);
  ASSERT_EQ(server.Requests().size(), 1u);
  const ReceivedRequest sent = server.Requests()[0];
  EXPECT_EQ(sent.requestLine, "GET /packed.bin HTTP/1.1");
  for (const char* header :
       {"Accept-Encoding", "TE", "If-Modified-Since", "If-None-Match", "Range", "Cookie", "Authorization", "Referer"}) {
    EXPECT_FALSE(sent.HasHeader(header)) << header;
  }
  EXPECT_TRUE(sent.HasHeader("Host"));
  // The one header of ours: a site's administrator can tell the mirror in the logs.
  EXPECT_NE(std::find(sent.headers.begin(), sent.headers.end(),
                      std::string("User-Agent: brimfell/") + platform::kVersionText),
            sent.headers.end())
      << testing::PrintToString(sent.headers);
}

TEST_F(HttpClientTest, ReusesOneConnectionForTheRunsRequests) {
  std::string small = Pattern(10240);
  std::string big = Pattern(2 * 1024 * 1024);
  HttpServer server([&](const ReceivedRequest& r) {
    auto asked = [&](const char* path) { return r.requestLine.find(path) != std::string::npos; };
    HttpReply reply;
    reply.body = asked("/big") ? big : small;
    if (asked("/chunked")) reply.framing = Framing::Chunked;
    if (asked("/trickle")) {
      reply.pieceSize = 2048;  // The rest is still on its way when the request is closed.
      reply.pieceDelayMs = asked("-slow") ? 4000 : 5;
    }
    return reply;
  });
  // Requests closed unread stand between requests read whole. Body bytes left on a connection
  // would run into the next answer, so a single connection for all steps means that CloseUrl took
  // the small rest off it first.
  struct Step {
    const char* path;
    bool readWhole;
  } steps[] = {{"/a", true},       {"/b", true},
               {"/unread", false}, {"/trickle-unread", false},
               {"/chunked", true}, {"/chunked-trickle-unread", false},
               {"/d", true}};
  for (const Step& step : steps) {
    UrlHandle request = OpenUrl(Internet(), server.Url(step.path).c_str());
    ASSERT_NE(request, nullptr) << step.path;
    EXPECT_EQ(QueryStatusCode(request), 200) << step.path;  // The headers are in: the rest may be drained.
    if (step.readWhole) {
      EXPECT_TRUE(ReadBody(request).bytes == small) << step.path;
    }
    CloseUrl(request);
  }
  EXPECT_EQ(server.Connections(), 1);

  // A large rest is not worth reading, nor a small one slow to come: the
  // connection is dropped instead, and the next request makes a new one.
  struct Drop {
    // The 3 seconds for /trickle-slow are less than the 4 its server lets pass for a piece, so a
    // CloseUrl that waited for even one more piece would fail the check.
    const char* path;
    std::chrono::milliseconds within;
  } drops[] = {{"/big", std::chrono::milliseconds(1000)}, {"/trickle-slow", std::chrono::milliseconds(3000)}};
  // Begins with the one connection the steps shared. Each drop must add exactly one, and the
  // request after it must have come in on that newest connection.
  int connections = 1;
  for (const Drop& drop : drops) {
    UrlHandle request = OpenUrl(Internet(), server.Url(drop.path).c_str());
    EXPECT_EQ(QueryStatusCode(request), 200);
    auto start = std::chrono::steady_clock::now();
    CloseUrl(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, drop.within) << drop.path;
    request = OpenUrl(Internet(), server.Url("/after").c_str());
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(ReadBody(request).bytes == small);
    CloseUrl(request);
    EXPECT_EQ(server.Connections(), ++connections) << drop.path;
    EXPECT_EQ(server.Requests().back().connection, connections) << drop.path;
  }
}

// While a request is open, a second OpenUrl on the same session gives null instead of waiting or
// ending the first; CloseUrl makes room again.
TEST_F(HttpClientTest, OneRequestAtATimePerSession) {
  HttpServer server([](const ReceivedRequest&) { return HttpReply{}; });
  UrlHandle first = OpenUrl(Internet(), server.Url("/1").c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenUrl(Internet(), server.Url("/2").c_str()), nullptr);
  CloseUrl(first);
  UrlHandle second = OpenUrl(Internet(), server.Url("/2").c_str());
  EXPECT_NE(second, nullptr);
  CloseUrl(second);
}

// An interim 1xx answer carries headers of its own before the final ones. Its date is a day later,
// 7 November, so a client that mixed the two up would return a wrong time in the fifth row and a
// date where there is none in the last.
TEST_F(HttpClientTest, LastModifiedOfTheFinalAnswer) {
  struct Case {
    const char* what;
    std::vector<std::string> headers;
    std::string interim;
    bool dated;
  } cases[] = {
      {"a date", {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}, "", true},
      {"other letter case", {"last-modified:Sun, 06 Nov 1994 08:49:37 GMT  "}, "", true},
      {"none", {"Date: Sun, 06 Nov 1994 08:49:37 GMT"}, "", false},
      {"not a date", {"Last-Modified: last tuesday"}, "", false},
      {"an interim answer first",
       {"Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"},
       "HTTP/1.1 100 Continue\r\nLast-Modified: Mon, 07 Nov 1994 08:49:37 GMT\r\n\r\n",
       true},
      {"only the interim answer dated",
       {},
       "HTTP/1.1 100 Continue\r\nLast-Modified: Mon, 07 Nov 1994 08:49:37 GMT\r\n\r\n",
       false},
  };
  for (const Case& c : cases) {
    HttpServer server([&](const ReceivedRequest&) {
      HttpReply reply;
      reply.headers = c.headers;
      reply.interim = c.interim;
      reply.body = "x";
      return reply;
    });
    UrlHandle request = OpenUrl(Internet(), server.Url("/dated").c_str());
    ASSERT_NE(request, nullptr) << c.what;
    EXPECT_EQ(QueryStatusCode(request), 200) << c.what;
    platform::FileTime time = 0;
    EXPECT_EQ(QueryLastModified(request, &time), c.dated) << c.what;
    if (c.dated) {
      EXPECT_EQ(time, platform::FileTimeFromUnix(784111777)) << c.what;
    }
    CloseUrl(request);
  }
}

TEST_F(HttpClientTest, ProxiesComeFromTheEnvironment) {
  HttpServer proxy([](const ReceivedRequest&) {
    HttpReply reply;
    reply.body = "via proxy";
    return reply;
  });
  environment_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  // The name cannot be resolved, so an answer can only come through the proxy. A client asks a
  // proxy with the whole URL in its request line, not just the path.
  UrlHandle request = OpenUrl(Internet(), "http://mirror.invalid/lodestan/lodestan.tsl");
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(ReadBody(request).bytes, "via proxy");
  CloseUrl(request);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].requestLine, "GET http://mirror.invalid/lodestan/lodestan.tsl HTTP/1.1");

  // no_proxy sends a listed host past a proxy that does not even listen.
  HttpServer direct([](const ReceivedRequest&) {
    HttpReply reply;
    reply.body = "direct";
    return reply;
  });
  environment_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(loopback::ClosedPort()));
  environment_.Set("no_proxy", "127.0.0.1");
  // This is still the session opened before the variables changed, so they must be looked up for
  // each request. A client that kept the first proxy would get "via proxy", and one that ignored
  // no_proxy would reach a port nobody listens on and fail.
  request = OpenUrl(Internet(), direct.Url("/x").c_str());
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(ReadBody(request).bytes, "direct");
  CloseUrl(request);
}

// A certificate for 127.0.0.1 that signs itself: no system authority knows it.
mirrorsite::TlsIdentity MakeLoopbackCertificate(const std::string& folder) {
  mirrorsite::TlsIdentity identity{folder + "/cert.pem", folder + "/key.pem"};
  // A numeric host is compared with an IP entry among the certificate's alternative names, so the
  // address is given there and not only as the subject's name.
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      identity.key + "' -out '" + identity.certificate + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
  return identity;
}

TEST_F(HttpClientTest, HttpsWorksLikeHttpWithAnAuthorityItTrusts) {
  testsupport::ScratchFolder folder;
  std::string body = Pattern(30000);
  std::string file = folder.Write("www/file.bin", body);
  mirrorsite::SetTimes(file, mirrorsite::kSiteSeconds);
  mirrorsite::TlsIdentity identity = MakeLoopbackCertificate(folder.path());
  mirrorsite::NginxServer server(folder.path() + "/www", folder.path() + "/throttle", identity);
  ASSERT_TRUE(server.Started());
  ASSERT_EQ(server.Url("/file.bin").rfind("https://", 0), 0u);

  struct Case {
    const char* what;
    const char* authorities;  // SSL_CERT_FILE, or none: the system's.
    int status;
  } cases[] = {
      {"certificate from a trusted authority", identity.certificate.c_str(), 200},
      {"certificate nobody vouches for", nullptr, 0},
  };
  for (const Case& c : cases) {
    // The variable has to be in place before the session opens, so each case opens its own; the
    // fixture's shared session would carry the first case's authorities into the second.
    if (c.authorities) environment_.Set("SSL_CERT_FILE", c.authorities);
    else environment_.Unset("SSL_CERT_FILE");
    InternetHandle internet = OpenInternet();  // Reads SSL_CERT_FILE.
    ASSERT_NE(internet, nullptr);
    UrlHandle request = OpenUrl(internet, server.Url("/file.bin").c_str());
    ASSERT_NE(request, nullptr) << c.what;
    EXPECT_EQ(QueryStatusCode(request), c.status) << c.what;
    BodyRead read = ReadBody(request);
    if (c.status == 200) {
      platform::FileTime time = 0;
      EXPECT_TRUE(QueryLastModified(request, &time)) << c.what;
      EXPECT_EQ(time, platform::FileTimeFromUnix(mirrorsite::kSiteSeconds)) << c.what;
      EXPECT_EQ(read.bytes, body) << c.what;
      EXPECT_EQ(read.last, 0) << c.what;
    } else {
      EXPECT_TRUE(read.bytes.empty()) << c.what;
      EXPECT_EQ(read.last, -1) << c.what;
    }
    CloseUrl(request);
    CloseInternet(internet);
  }
  EXPECT_EQ(server.RequestsFor("/file.bin"), 1) << "the refused certificate ends the exchange before any request";
}

// With stallSeconds at 1, the client must give up both when no headers come and when the body
// stops. The lower bound of 900 ms shows that it really waited, with some room for timer slack.
TEST_F(HttpClientTest, ASilentServerTimesOutInsteadOfHangingTheRun) {
  brimfell::HttpTimeouts quick;
  quick.stallSeconds = 1;
  std::string body = Pattern(50000);
  HttpServer server([&](const ReceivedRequest& r) {
    HttpReply reply;
    reply.silent = r.requestLine.find("/silent") != std::string::npos;
    reply.body = body;
    reply.pieceSize = 20000;
    reply.pieceDelayMs = r.requestLine.find("/stalls") != std::string::npos ? 4000 : 0;
    return reply;
  });
  InternetHandle internet = Internet(quick);

  auto start = std::chrono::steady_clock::now();
  UrlHandle silent = OpenUrl(internet, server.Url("/silent").c_str());
  EXPECT_EQ(QueryStatusCode(silent), 0);
  CloseUrl(silent);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(3));

  // Headers, then silence before the first piece of the body.
  UrlHandle request = OpenUrl(internet, server.Url("/stalls").c_str());
  ASSERT_NE(request, nullptr);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadBody(request).last, -1);
  // The server holds a piece back for 4 seconds, so ending below 3 proves that the read gave up
  // and did not just receive late data.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  CloseUrl(request);
}

}  // namespace

namespace {

void CountCall(void* count) { ++*static_cast<int*>(count); }

// The head is held back for 400 ms against a limit of 100, so the limit passes several times over
// within one call, and yet the count may rise by only one.
TEST_F(HttpClientTest, ALongWaitIsToldOncePerCall) {
  HttpServer server([](const ReceivedRequest& r) {
    HttpReply reply;
    reply.body = "late";
    if (r.requestLine.find("/late") != std::string::npos) reply.headDelayMs = 400;
    return reply;
  });
  int told = 0;
  brimfell::SetSlowWaitHandler(Internet(), 100, CountCall, &told);
  UrlHandle request = OpenUrl(Internet(), server.Url("/prompt").c_str());
  EXPECT_EQ(ReadBody(request).bytes, "late");
  CloseUrl(request);
  EXPECT_EQ(told, 0) << "a prompt answer is no long wait";

  request = OpenUrl(Internet(), server.Url("/late").c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QueryStatusCode(request), 200);
  // Shows that the wait fell inside the status call, so the one notice belongs to it. The bound is
  // below 400 because part of the delay may pass before the clock is read.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(ReadBody(request).bytes, "late");
  CloseUrl(request);
  EXPECT_EQ(told, 1);

  // A null handler switches the notices off. It also ends the session's use of told, a local that
  // is gone by the time TearDown closes the session.
  brimfell::SetSlowWaitHandler(Internet(), 100, nullptr, nullptr);
  request = OpenUrl(Internet(), server.Url("/late").c_str());
  EXPECT_EQ(QueryStatusCode(request), 200);
  CloseUrl(request);
  EXPECT_EQ(told, 1) << "removed";
}

}  // namespace
