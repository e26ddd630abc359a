// What real clients are answered, byte for byte, over real sockets: methods,
// HEAD, media types, 304, ranges, the folder redirect, ".." as a component,
// the listing's order, the head-size limit and kept copies of small files.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "server/http/request_head.h"
#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

// The same word in two encodings, 6 and 5 bytes long, as the expected heads below count them. A
// lone E9 byte followed by a line end is not valid UTF-8, and such a file is announced as
// windows-1252.
constexpr char kUtf8Text[] = "caf\xC3\xA9\n";
constexpr char kWindows1252Text[] = "caf\xE9\n";
constexpr size_t kRangedSize = 1000;
// A page's length is only known once it is made: it is read off the answer.
constexpr char kPageLength[] = "{page}";

class HttpExchangeTest : public ServingTest {
protected:
  // The names cover the table's special cases: no extension, one in capitals, two dots inside a
  // name, a folder whose link needs encoding. A new file changes the root listing but no
  // expectation, because the length of a listing is read off the answer.
  void SetUp() override {
    ServingTest::SetUp();
    Put("utf8.txt", kUtf8Text);
    Put("latin.txt", kWindows1252Text);
    Put("image.png", "\x89PNG");
    Put("README", "plain");
    Put("page.HTML", "<p>x</p>");
    Put("notes..v2.txt", "v2");
    Put("sub/inner.txt", "inner");
    Put("\xC3\xA9 t/x.txt", "x");
    Put("ranged.bin", testsupport::Pattern(kRangedSize, 4));
    // Dated a day after the engine's clock: announced as modified at the
    // answer's own Date, never later.
    std::string ahead = served.Write("ahead.txt", "soon");
    timespec times[2] = {{testsupport::kAnswerTime + 86400, 0}, {testsupport::kAnswerTime + 86400, 0}};
    ::utimensat(AT_FDCWD, ahead.c_str(), times, 0);
  }
  // Both ends count, as in a Range header: Ranged(10, 19) is ten bytes. The pattern's arguments
  // must stay those of SetUp, or the expected bytes no longer match the file.
  std::string Ranged(size_t first, size_t last) {
    return testsupport::Pattern(kRangedSize, 4).substr(first, last - first + 1);
  }
};

// A method whose framing the server does not read: the connection closes.
std::string MethodNotAllowed() {
  // Answers are compared as whole texts, so the order of the headers counts as well as their
  // values.
  return "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nAllow: GET, "
         "HEAD\r\nConnection: close\r\n\r\n";
}
// The announced length is that of the part, and the whole size appears only after the slash: 995,
// 999 and 1000 give a length of 5 and "bytes 995-999/1000".
std::string PartialHead(size_t first, size_t last, size_t size) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(last - first + 1) +
         "\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nContent-Type: application/octet-stream\r\nLast-Modified: " +
         kServedFileDate + "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(last) + "/" + std::to_string(size) + "\r\n\r\n";
}

// An announced body would stand where the next request is looked for, so the connection closes
// after the answer, except when the length is 0. Ranges the server does not cut out (several,
// malformed, or with If-Range) get the whole file with 200, while one that starts at 1000 of 1000
// bytes gets 416. An If-Modified-Since sent twice is ignored, even when both dates agree.
TEST_F(HttpExchangeTest, AnswersEachRequestWithExactlyThisResponse) {
  const std::string ranged = testsupport::Pattern(kRangedSize, 4);
  const std::string utf8Head = FileHead(6, "text/plain; charset=utf-8");
  // The 304 names the file's length, 6, though no body follows it.
  const std::string notModified =
      "HTTP/1.1 304 Not Modified\r\nContent-Length: 6\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLast-Modified: " +
      std::string(kServedFileDate) + "\r\n\r\n";
  // PageHead is asked for a length of 0, and that digit is swapped for the placeholder. It stands
  // at index 33: 15 characters of status line, 2 of line end and 16 of "Content-Length: ". The 404
  // line below is just as long; a longer one would need another index.
  const std::string listing = PageHead("HTTP/1.1 200 OK", 0).replace(33, 1, kPageLength);
  const std::string notFound = PageHead("HTTP/1.1 404 OK", 0).replace(33, 1, kPageLength);
  const struct {
    const char* what;
    std::string request;
    std::string response;  // kPageLength stands for the length of a page that follows.
  } cases[] = {
      {"GET", "GET /utf8.txt HTTP/1.1\r\n\r\n", utf8Head + kUtf8Text},
      {"HEAD of a file", "HEAD /utf8.txt HTTP/1.1\r\n\r\n", utf8Head},
      {"no version: at once, then closed", "GET /utf8.txt\r\n", Closing(utf8Head) + kUtf8Text},
      {"empty lines first", "\r\n\nGET /utf8.txt HTTP/1.1\r\n\r\n", utf8Head + kUtf8Text},
      {"HTTP/1.0: closed", "GET /utf8.txt HTTP/1.0\r\n\r\n", Closing(utf8Head) + kUtf8Text},
      {"HTTP/1.0 keep-alive: closed", "GET /utf8.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       Closing(utf8Head) + kUtf8Text},
      {"Connection: close", "GET /utf8.txt HTTP/1.1\r\nConnection: close\r\n\r\n", Closing(utf8Head) + kUtf8Text},
      {"close among tokens, any case", "GET /utf8.txt HTTP/1.1\r\nconnection: Upgrade,  CLOSE\r\n\r\n",
       Closing(utf8Head) + kUtf8Text},
      {"close in a second Connection field",
       "GET /utf8.txt HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", Closing(utf8Head) + kUtf8Text},
      {"a token that only contains close", "GET /utf8.txt HTTP/1.1\r\nConnection: closed, x-close\r\n\r\n",
       utf8Head + kUtf8Text},
      {"HTTP/1.2: as HTTP/1.1", "GET /utf8.txt HTTP/1.2\r\n\r\n", utf8Head + kUtf8Text},
      {"a body announced: closed", "GET /utf8.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
       Closing(utf8Head) + kUtf8Text},
      {"an empty body announced", "GET /utf8.txt HTTP/1.1\r\nContent-Length: 0\r\n\r\n", utf8Head + kUtf8Text},
      {"a chunked body announced: closed", "GET /utf8.txt HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       Closing(utf8Head) + kUtf8Text},
      {"POST", "POST /utf8.txt HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", MethodNotAllowed()},
      {"PUT", "PUT /x HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"DELETE", "DELETE /utf8.txt HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"lower case get", "get /utf8.txt HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"mixed case Head", "Head /utf8.txt HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"GETX", "GETX /utf8.txt HTTP/1.1\r\n\r\n", MethodNotAllowed()},
      {"leading blank", " GET /utf8.txt HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nConnection: "
       "close\r\n\r\n"},
      {"Windows-1252 text", "GET /latin.txt HTTP/1.1\r\n\r\n",
       FileHead(5, "text/plain; charset=windows-1252") + kWindows1252Text},
      {"image", "GET /image.png HTTP/1.1\r\n\r\n", FileHead(4, "image/png") + "\x89PNG"},
      {"no extension", "GET /README HTTP/1.1\r\n\r\n", FileHead(5, "application/octet-stream") + "plain"},
      {"extension in capitals", "GET /page.HTML HTTP/1.1\r\n\r\n",
       FileHead(8, "text/html; charset=utf-8") + "<p>x</p>"},
      {"If-Modified-Since equal", "GET /utf8.txt HTTP/1.1\r\nIf-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n\r\n",
       notModified},
      {"If-Modified-Since later", "GET /utf8.txt HTTP/1.1\r\nif-modified-since: Fri, 05 Mar 2021 10:00:00 GMT\r\n\r\n",
       notModified},
      {"HEAD If-Modified-Since", "HEAD /utf8.txt HTTP/1.1\r\nIf-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n\r\n",
       notModified},
      {"If-Modified-Since older", "GET /utf8.txt HTTP/1.1\r\nIf-Modified-Since: Wed, 03 Mar 2021 23:59:59 GMT\r\n\r\n",
       utf8Head + kUtf8Text},
      {"If-Modified-Since malformed", "GET /utf8.txt HTTP/1.1\r\nIf-Modified-Since: yesterday\r\n\r\n",
       utf8Head + kUtf8Text},
      {"If-Modified-Since twice",
       "GET /utf8.txt HTTP/1.1\r\nIf-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n"
       "If-Modified-Since: Thu, 04 Mar 2021 00:00:00 GMT\r\n\r\n",
       utf8Head + kUtf8Text},
      {"range", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=10-19\r\n\r\n", PartialHead(10, 19, 1000) + Ranged(10, 19)},
      {"range to the end", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=990-\r\n\r\n",
       PartialHead(990, 999, 1000) + Ranged(990, 999)},
      {"range past the end", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=995-5000\r\n\r\n",
       PartialHead(995, 999, 1000) + Ranged(995, 999)},
      {"suffix range", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=-5\r\n\r\n",
       PartialHead(995, 999, 1000) + Ranged(995, 999)},
      {"HEAD with a range", "HEAD /ranged.bin HTTP/1.1\r\nRange: bytes=0-0\r\n\r\n", PartialHead(0, 0, 1000)},
      {"unsatisfiable range", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n",
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 "
       "GMT\r\nAccept-Ranges: bytes\r\n"
       "Content-Range: bytes */1000\r\n\r\n"},
      {"several ranges", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=0-1,5-6\r\n\r\n",
       FileHead(1000, "application/octet-stream") + ranged},
      {"malformed range", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=a-b\r\n\r\n",
       FileHead(1000, "application/octet-stream") + ranged},
      {"range with If-Range", "GET /ranged.bin HTTP/1.1\r\nRange: bytes=0-9\r\nIf-Range: \"x\"\r\n\r\n",
       FileHead(1000, "application/octet-stream") + ranged},
      {"folder without its /", "GET /sub HTTP/1.1\r\n\r\n",
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLocation: "
       "/sub/\r\n\r\n"},
      {"redirect encoded as links", "GET /%C3%A9%20t HTTP/1.1\r\n\r\n",
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLocation: "
       "/%C3%A9%20t/\r\n\r\n"},
      {"HEAD of a folder without its /", "HEAD /sub HTTP/1.1\r\n\r\n",
       "HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\nLocation: "
       "/sub/\r\n\r\n"},
      {"folder with its /", "GET /sub/ HTTP/1.1\r\n\r\n", listing},
      {"the root", "GET / HTTP/1.1\r\n\r\n", listing},
      {"the root, no path", "GET\r\n", Closing(listing)},
      {".. inside a name", "GET /notes..v2.txt HTTP/1.1\r\n\r\n", FileHead(2, "text/plain; charset=utf-8") + "v2"},
      {".. as a component", "GET /sub/../utf8.txt HTTP/1.1\r\n\r\n", listing},
      {"missing", "GET /missing.txt HTTP/1.1\r\n\r\n", notFound},
      {"modified after the clock", "GET /ahead.txt HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nDate: Tue, 14 Nov 2023 22:13:20 GMT\r\n"
       "Content-Type: text/plain; charset=utf-8\r\nLast-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n"
       "Accept-Ranges: bytes\r\n\r\nsoon"},
  };
  // Files just written are read for every request; once they count as
  // settled, the first request keeps a copy and the others are sent from it.
  const struct {
    // An age limit of 0 counts every file as settled at once, so the second pass keeps the copies
    // that the third sends. All three must give the same bytes, since a client must not be able to
    // tell a copy from the file.
    const char* what;
    int64_t settledAge;
  } passes[] = {{"from the files", kSettledAgeNs}, {"keeping copies", 0}, {"from the kept copies", 0}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.what);
    SetSettledAge(pass.settledAge);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      std::string response = Exchange(c.request);
      std::string expected = c.response;
      // For a made page the length of the body that came is put into the expected head. The
      // Content-Length must therefore agree with the bytes received, while of the page's text only
      // its beginning is checked.
      size_t placeholder = expected.find(kPageLength);
      if (placeholder != std::string::npos) {
        std::string body = BodyOf(response);
        EXPECT_EQ(body.rfind("<html>", 0), 0u);
        expected.replace(placeholder, sizeof kPageLength - 1, std::to_string(body.size()));
        EXPECT_EQ(HeadOf(response), expected);
      } else {
        EXPECT_EQ(response, expected);
      }
    }
  }
  EXPECT_TRUE(WaitForRows(0)) << "every connection ends, by the server or once the client closes";
  // Checked after the connections are gone, because a page may still be held while its answer is
  // being sent.
  EXPECT_EQ(PageFiles(), 0u);
  EXPECT_EQ(PagesHeld(), 0u);
}

// A kept copy is only sent while the name still gives the very file it was
// taken from, unchanged; a change that leaves size and last-write time as
// they were is seen too.
TEST_F(HttpExchangeTest, AKeptFileIsSentOnlyWhileItIsUnchanged) {
  // A folder beyond the served one: neither its text nor the kept copy may be sent once the name
  // links to it.
  testsupport::ScratchFolder outside;
  const std::string outsideFile = outside.Write("secret.txt", "secret");
  const std::string name = served.path() + "/changing.txt";
  const std::string notFoundStart = "HTTP/1.1 404 OK\r\n";
  // "before", "after!" and "other!" are all six bytes long, so the size gives none of these
  // changes away. Each function leaves the changed state under the one name that is asked for
  // again.
  const struct {
    const char* what;
    std::function<void()> change;
    std::string answerStart;  // The new answer begins with this.
  } cases[] = {
      {"unchanged", [] {}, FileHead(6, "text/plain; charset=utf-8") + "before"},
      {"rewritten in place, size and time put back", [&] { Put("changing.txt", "after!"); },
       FileHead(6, "text/plain; charset=utf-8") + "after!"},
      {"replaced under its name, same size and time",
       [&] {
         std::string other = Put("other.txt", "other!");
         // The rename puts another file under the name in one step, so the name exists throughout
         // but leads to a different file.
         ASSERT_EQ(::rename(other.c_str(), name.c_str()), 0);
       },
       FileHead(6, "text/plain; charset=utf-8") + "other!"},
      {"removed", [&] { ASSERT_EQ(::unlink(name.c_str()), 0); }, notFoundStart},
      {"now a link out of the folder",
       [&] {
         ASSERT_EQ(::unlink(name.c_str()), 0);
         ASSERT_EQ(::symlink(outsideFile.c_str(), name.c_str()), 0);
       },
       notFoundStart},
      {"grown past what is kept", [&] { Put("changing.txt", std::string(kMaxCachedFileSize + 1, 'g')); },
       FileHead(kMaxCachedFileSize + 1, "text/plain; charset=utf-8") + std::string(kMaxCachedFileSize + 1, 'g')},
  };
  // Without this the fresh file would be read for every request, no copy would be kept, and the
  // test would prove nothing.
  SetSettledAge(0);
  SetRecheckAfter(0);  // Every change is to be seen by the very next request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(name.c_str());
    // The name was removed first because a case may have left a link there, and writing through it
    // would change the file outside. On the first round there is nothing to remove, so that result
    // is not checked.
    Put("changing.txt", "before");
    // This request makes the server keep its copy, the one that the change must render useless.
    ASSERT_EQ(BodyOf(Get("/changing.txt")), "before");
    // The change gets another change time than the copy's file had.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.change();
    std::string answer = Get("/changing.txt");
    EXPECT_EQ(answer.substr(0, c.answerStart.size()), c.answerStart);
  }
}

// A client that shuts its sending side down after the request (HTTP/1.0-style
// tools, "nc -N") still gets every byte of a file whose sends block on it
// again and again (a small receive buffer, read slowly): its end of sending
// is no end of the answer. A request cut off by the same half-close before
// its head is complete gets nothing.
TEST_F(HttpExchangeTest, AHalfClosingClientReceivesTheWholeFile) {
  constexpr size_t kLargeSize = 8 << 20;
  std::string body = testsupport::Pattern(kLargeSize, 7);
  Put("big.bin", body);
  std::string response, cut;
  ASSERT_TRUE(testsupport::RunBesideEventLoop(
      [&] {
        int fd = testsupport::ConnectLoopback(port, 4096);
        testsupport::SendAll(fd, "GET /big.bin HTTP/1.0\r\n\r\n");
        ::shutdown(fd, SHUT_WR);
        // No length is set for the reading, so it goes on until the server closes, as it does
        // after an HTTP/1.0 answer.
        response = testsupport::ReceiveUpTo(fd, std::string::npos, 256 * 1024);
        ::close(fd);
        fd = testsupport::ConnectLoopback(port);
        // With a version on the line the head needs its empty line, which never comes. Without
        // one, as in "GET /utf8.txt", the line alone would have been answered.
        testsupport::SendAll(fd, "GET /big.bin HTTP/1.0\r\n");
        ::shutdown(fd, SHUT_WR);
        cut = testsupport::ReceiveUpTo(fd, std::string::npos);
        ::close(fd);
      },
      60000));
  EXPECT_EQ(HeadOf(response), Closing(FileHead(kLargeSize, "application/octet-stream")));
  EXPECT_EQ(BodyOf(response).size(), kLargeSize);
  EXPECT_TRUE(BodyOf(response) == body) << "every byte, in order";
  EXPECT_EQ(cut, "");
}

TEST_F(HttpExchangeTest, HeadSendsExactlyTheHeadOfGet) {
  // The expected head is cut from the GET's own answer, so a HEAD for a listing must announce the
  // length of a page that is made but not sent.
  for (const char* path : {"/utf8.txt", "/", "/sub/", "/missing.txt", "/ranged.bin"}) {
    SCOPED_TRACE(path);
    std::string get = Exchange(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Exchange(std::string("HEAD ") + path + " HTTP/1.1\r\n\r\n"), HeadOf(get));
  }
  EXPECT_TRUE(WaitForRows(0));
  EXPECT_EQ(PagesHeld(), 0u) << "a HEAD's page is freed too";
  EXPECT_EQ(PageFiles(), 0u);
}

// A head that fills the limit exactly is answered; one byte more is refused.
TEST_F(HttpExchangeTest, AHeadOf8KiBIsAnsweredOnePastItGets431) {
  const std::string start = "GET /utf8.txt HTTP/1.1\r\nX-Filler: ";
  const std::string end = "\r\n\r\n";
  // The closing empty line counts towards the limit, so the filler is what kMaxRequestHead leaves
  // after start and end. One added "g" then goes over it by a single byte.
  std::string filler(kMaxRequestHead - start.size() - end.size(), 'f');
  std::string atLimit = start + filler + end;
  ASSERT_EQ(atLimit.size(), kMaxRequestHead);
  EXPECT_EQ(Exchange(atLimit), FileHead(6, "text/plain; charset=utf-8") + kUtf8Text);
  EXPECT_EQ(Exchange(start + filler + "g" + end),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 "
            "GMT\r\nConnection: close\r\n\r\n")
      << "closed: where the next request would begin is not known";
  EXPECT_TRUE(WaitForRows(0));
}

TEST_F(HttpExchangeTest, AHeadInPiecesIsAnsweredOnceItsEmptyLineComes) {
  std::string response;
  ASSERT_TRUE(testsupport::RunBesideEventLoop([&] {
    int fd = testsupport::ConnectLoopback(port);
    // Once a version is there, the line is no longer a request of its own.
    for (const char* piece : {"GET /utf8.txt H", "TTP/1.1\r", "\nHost: x\r\n", "\r", "\n"}) {
      // The cuts fall inside the version and between the two characters of a line end, so the
      // parser has to carry its state from piece to piece. The pause gives each piece time to be
      // read by itself; sent back to back they could arrive as one.
      testsupport::SendAll(fd, piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    response = testsupport::ReceiveAnswer(fd);
    ::close(fd);
  }));
  EXPECT_EQ(response, FileHead(6, "text/plain; charset=utf-8") + kUtf8Text);
}

TEST_F(HttpExchangeTest, TheListingSortsNamesRegardlessOfCase) {
  // Sorted by byte value, the capitals would come first: A, B2, C, a2, b. Without regard to case,
  // A.txt stands before a2.txt because the dot comes before the 2, and the folder B2 takes its
  // place among the files.
  for (const char* name : {"b.txt", "C.txt", "a2.txt", "A.txt", "B2/x"}) Put(std::string("order/") + name, "x");
  std::string body = BodyOf(Get("/order/"));
  std::vector<size_t> positions;
  for (const char* link : {"\"../\"", "\"A.txt\"", "\"a2.txt\"", "\"b.txt\"", "\"B2/\"", "\"C.txt\""}) {
    positions.push_back(body.find(std::string("<a href=") + link));
    // A missing link gives npos, the largest value. At the end of the list it would still pass as
    // sorted, so each link is checked here on its own.
    EXPECT_NE(positions.back(), std::string::npos) << link;
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << body;
}

TEST_F(HttpExchangeTest, APageThatCannotBeMadeGets500) {
  // No memory left for pages, and no temporary folder for their files.
  SetPageMemoryBudget(PageMemoryInUse());
  environment.Set("TMPDIR", pages.path() + "/missing-folder");
  // A missing file needs a page too, the text of its 404, so it fails the same way as a listing.
  for (const char* path : {"/", "/sub/", "/missing.txt"}) {
    // No "Connection: close" here, unlike after 431: the request was read to its end, so the
    // connection can carry the next one.
    EXPECT_EQ(Get(path),
              "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nDate: Tue, 14 Nov 2023 22:13:20 "
              "GMT\r\n\r\n")
        << path;
  }
  EXPECT_EQ(Get("/utf8.txt"), FileHead(6, "text/plain; charset=utf-8") + kUtf8Text) << "files need no page";
  EXPECT_TRUE(WaitForRows(0));
}

}  // namespace
}  // namespace brimfell
