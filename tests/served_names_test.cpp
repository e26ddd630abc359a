// Which names are served and listed: pipes, sockets and devices never,
// symbolic links only while they stay inside the folder (unless the setting
// lets them out), the mirror's staging names never.
#include <gtest/gtest.h>
#include <sys/un.h>

#include <chrono>
#include <string>

#include "tests/serving_fixture.h"

namespace brimfell {
namespace {

// Sends real requests to the engine that ServingTest starts and judges the answers by status line,
// body and the links in the folder listing. Files, links, pipes and sockets are put in the served
// folder first. Get then returns only once the server has closed the connection, so requests run
// one after another. Some tests turn on SetFollowLinksOutside, which is shared by the whole
// process; the fixture's SetUp and TearDown put it back to false.
class ServedNamesTest : public ServingTest {
protected:
  std::string Listing(const std::string& path = "/") { return BodyOf(Get(path)); }
  // Matches the whole opening tag with both quotes, so "etc" does not match a folder shown as
  // "etc/". Folders must be asked for with their slash.
  static bool Lists(const std::string& listing, const std::string& shown) {
    return listing.find("<a href=\"" + shown + "\">") != std::string::npos;
  }
  // Without a line end, find gives npos and the whole response comes back, so an empty answer
  // fails the comparison instead of throwing.
  static std::string StatusOf(const std::string& response) { return response.substr(0, response.find("\r\n")); }
  // The target is stored as written and need not exist; a relative one is resolved from the folder
  // that holds the link. A failed ASSERT leaves only this helper, and the test goes on.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (served.path() + "/" + name).c_str()), 0) << name;
  }
};

TEST_F(ServedNamesTest, ANamedPipeIsNotFoundAtOnceAndTheNextClientIsServed) {
  Put("after.txt", "next");
  // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
  // here does, so a server that simply opened it would hang.
  ASSERT_EQ(::mkfifo((served.path() + "/pipe").c_str(), 0644), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(StatusOf(Get("/pipe")), "HTTP/1.1 404 OK");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nothing waited for a writer";
  EXPECT_EQ(BodyOf(Get("/after.txt")), "next");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, "pipe"));
  EXPECT_TRUE(Lists(listing, "after.txt"));
}

TEST_F(ServedNamesTest, ASocketOrADeviceIsNeitherServedNorListed) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string path = served.path() + "/socket";
  // sun_path is a short fixed array and strcpy checks no bound. The strict less-than also leaves
  // room for the terminating zero.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // bind alone creates the socket's entry in the folder; nothing has to listen on it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Link("/dev/null", "device");  // What a link to a device does is what a device does.
  // With links allowed out, the 404 for /device must come from what the target is, not from where
  // it lies.
  SetFollowLinksOutside(true);
  EXPECT_EQ(StatusOf(Get("/socket")), "HTTP/1.1 404 OK");
  EXPECT_EQ(StatusOf(Get("/device")), "HTTP/1.1 404 OK");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, "socket"));
  EXPECT_FALSE(Lists(listing, "device"));
  ::close(fd);
}

TEST_F(ServedNamesTest, LinksServeOnlyWhatStaysInsideTheFolder) {
  Put("real.txt", "inside");
  Put("docs/page.txt", "page");
  Link("real.txt", "relative.txt");
  Link(served.path() + "/real.txt", "absolute.txt");
  Link("docs", "docs-link");
  // Resolved from docs, ".." is the served folder itself, so this link stays inside although its
  // text climbs.
  Link("../real.txt", "docs/up.txt");
  Link("/etc/passwd", "passwd");
  Link("/etc", "etc");
  Link("/", "top");
  Link("..", "parent");
  Link("missing.txt", "dangling");
  const struct {
    const char* path;
    const char* status;
  } cases[] = {
      {"/relative.txt", "HTTP/1.1 200 OK"}, {"/absolute.txt", "HTTP/1.1 200 OK"},
      {"/docs-link/", "HTTP/1.1 200 OK"},   {"/docs-link/page.txt", "HTTP/1.1 200 OK"},
      {"/docs/up.txt", "HTTP/1.1 200 OK"},  {"/passwd", "HTTP/1.1 404 OK"},
      {"/etc/", "HTTP/1.1 404 OK"},         {"/etc/passwd", "HTTP/1.1 404 OK"},
      {"/top/", "HTTP/1.1 404 OK"},         {"/top/etc/passwd", "HTTP/1.1 404 OK"},
      {"/parent/", "HTTP/1.1 404 OK"},      {"/dangling", "HTTP/1.1 404 OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Get(c.path)), c.status) << c.path;
  EXPECT_EQ(BodyOf(Get("/docs/up.txt")), "inside");
  std::string listing = Listing();
  for (const char* shown : {"relative.txt", "absolute.txt", "docs-link/"}) EXPECT_TRUE(Lists(listing, shown)) << shown;
  for (const char* name : {"passwd", "etc", "top", "parent", "dangling"}) {
    // Only the opening quote is part of the search, so both "etc" and "etc/" would be caught.
    EXPECT_EQ(listing.find(std::string("\"") + name), std::string::npos) << name;
  }
  EXPECT_TRUE(Lists(Listing("/docs/"), "up.txt"));
}

TEST_F(ServedNamesTest, TheSettingLetsLinksLeadOut) {
  Link("/etc/passwd", "passwd");
  Link("/etc", "etc");
  SetFollowLinksOutside(true);
  EXPECT_EQ(BodyOf(Get("/passwd")), testsupport::ReadFileBytes("/etc/passwd"));
  EXPECT_EQ(StatusOf(Get("/etc/")), "HTTP/1.1 200 OK");
  std::string listing = Listing();
  EXPECT_TRUE(Lists(listing, "passwd"));
  EXPECT_TRUE(Lists(listing, "etc/"));
  // Paths still cannot climb out by themselves.
  EXPECT_EQ(StatusOf(Get("/etc/../../x")), "HTTP/1.1 200 OK") << "'..' empties the path: the root listing";
}

// Only the whole pattern is hidden: ".brm", sixteen hex digits, ".part". Four digits or a
// character in front makes an ordinary file, and the rule holds in subfolders too.
TEST_F(ServedNamesTest, StagingNamesAreNeitherListedNorServed) {
  Put(".brm0123456789abcdef.part", "half");
  Put("a/.brmfedcba9876543210.part", "half");
  Put(".brm0123.part", "not a staging name");
  Put("x.brm0123456789abcdef.part", "nor this");
  EXPECT_EQ(StatusOf(Get("/.brm0123456789abcdef.part")), "HTTP/1.1 404 OK");
  EXPECT_EQ(StatusOf(Get("/a/.brmfedcba9876543210.part")), "HTTP/1.1 404 OK");
  EXPECT_EQ(BodyOf(Get("/.brm0123.part")), "not a staging name");
  EXPECT_EQ(BodyOf(Get("/x.brm0123456789abcdef.part")), "nor this");
  std::string listing = Listing();
  EXPECT_FALSE(Lists(listing, ".brm0123456789abcdef.part"));
  EXPECT_TRUE(Lists(listing, ".brm0123.part"));
  EXPECT_TRUE(Lists(listing, "x.brm0123456789abcdef.part"));
  EXPECT_FALSE(Lists(Listing("/a/"), ".brmfedcba9876543210.part"));
}

}  // namespace
}  // namespace brimfell
